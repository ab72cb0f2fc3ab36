// Values of the debugged program as the expression evaluator makes them: a
// type, where the value lives (data memory, a register, program memory, or
// nowhere for a computed value) and its bytes in the target's order. The
// target itself is reached through TargetAccess, which the front ends
// implement over the server's protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/types.h"

namespace icdclient {

/// An expression that cannot be parsed or evaluated; what() is the text for
/// the user ("no symbol \"foo\" in the program").
class EvalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Register numbers: as the core-register listing orders them.
enum RegisterNumber : uint32_t { kR0 = 0, kR7 = 7, kPsw = 8, kPch = 9, kPc = 10 };

/// The target as the evaluator reads and writes it. Implementations read a
/// value's bytes with one range read (the protocol's "rams"), never one
/// command per byte, and throw std::runtime_error (or EvalError) with a text
/// for the user when the target cannot be reached.
class TargetAccess {
 public:
  virtual ~TargetAccess() = default;
  /// length bytes of data memory from address (address + length <= 0x10000).
  virtual std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) = 0;
  /// Writes bytes from address on, in the order given (already the target's).
  virtual void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) = 0;
  /// A register by RegisterNumber: R0..R7, PSW and PCH are bytes, PC a word address.
  virtual uint32_t readRegister(uint32_t number) = 0;
  virtual void writeRegister(uint32_t number, uint32_t value) = 0;
};

struct Value {
  enum class Where {
    None,  ///< a computed value
    Memory,  ///< data memory at address
    Register,  ///< register number address (and the ones after it for wider values)
    Code,  ///< a function: its word address in program memory
  };

  const Type* type = nullptr;
  Where where = Where::None;
  uint32_t address = 0;
  /// Bit fields in memory: where the field lies in the bytes at address.
  uint32_t bitOffset = 0;
  uint32_t bitWidth = 0;
  /// The contents (type->size bytes, target order) once read; a bit field's
  /// holds the field's value as a whole value of its type.
  std::vector<uint8_t> bytes;
  bool fetched = false;
  bool littleEndian = true;

  bool isLvalue() const { return where == Where::Memory || where == Where::Register; }

  /// The value as an integer: integers, enums, chars and pointers (their
  /// address); floats truncated toward zero. None for structs, unions,
  /// arrays, functions, and values not read yet.
  std::optional<int64_t> toInteger() const;
  /// The value as a number: integers, enums, pointers and floats.
  std::optional<double> toDouble() const;
  /// Whether it is not zero (a condition); throws EvalError for a value
  /// that is no number.
  bool isTrue() const;
};

/// A value of an integer, enum or pointer type from an integer: its low bytes.
Value integerValue(const Type* type, int64_t v, bool littleEndian);
/// A value of a float type from a number; throws EvalError for a float
/// width the debugger cannot encode (3, 4 and 8 bytes can be).
Value floatValue(const Type* type, double v, bool littleEndian);

/// The integer that bytes hold in a byte order (up to 8 bytes), sign-extended
/// when isSigned.
int64_t decodeInteger(const uint8_t* bytes, size_t size, bool isSigned, bool littleEndian);
/// The size low bytes of an integer in a byte order.
std::vector<uint8_t> encodeInteger(int64_t v, size_t size, bool littleEndian);
/// A float of 4 bytes (IEEE single), 3 bytes (a single without its lowest
/// mantissa byte) or 8 bytes (IEEE double); none for other sizes.
std::optional<double> decodeFloat(const uint8_t* bytes, size_t size, bool littleEndian);

/// The member of a struct or union value that has been read: an lvalue where
/// the struct is one. A bit field is extracted.
Value memberValue(const Value& aggregate, const Member& member);
/// Element index of an array value that has been read; throws EvalError when
/// the index lies outside the array.
Value elementValue(const Value& array, uint32_t index);
/// The parts of a value that has been read, as a variables view lists them:
/// a struct's members by name, an array's elements as "[i]" (at most limit).
std::vector<std::pair<std::string, Value>> children(const Value& value, size_t limit = 1000);

}  // namespace icdclient
