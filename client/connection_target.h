// The target as the expression evaluator reaches it over the server's text
// protocol: a value's bytes with one range read ("rams") per value, writes
// of a value's bytes one data byte at a time (the protocol has no wider
// write), and the core registers. Both front ends use it over their
// request channel (a CommandLink).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "client/target_control.h"
#include "client/value.h"

namespace icdclient {

class ConnectionTarget : public TargetAccess {
 public:
  explicit ConnectionTarget(CommandLink& link) : link_(link) {}

  /// Called after every data write that went through (the front end forgets
  /// what it knew of the program counter, whose low byte is data address 2).
  void onWrite(std::function<void(uint32_t address, size_t count)> written) { written_ = std::move(written); }

  /// One range read (bigger reads, beyond kRangeChunk bytes, one per chunk).
  /// Throws EvalError for a range outside data memory (the expression's
  /// fault), std::runtime_error when the server fails or lists other
  /// addresses (the target's); the same for the other calls.
  std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) override;
  /// Each byte with the protocol's byte write, from the lowest address up.
  void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) override;
  /// The core registers, read with one listing.
  uint32_t readRegister(uint32_t number) override;
  /// R0..R7 only: the protocol writes no other register.
  void writeRegister(uint32_t number, uint32_t value) override;

  /// The most bytes one range read asks for: its reply stays far below the
  /// link's text limit even when the server shows wide cells.
  static constexpr uint32_t kRangeChunk = 16384;

 private:
  CommandLink& link_;
  std::function<void(uint32_t, size_t)> written_;
};

}  // namespace icdclient
