// The tests' program with typed symbols of every kind: typed_symbols.s
// assembled in-process by m16as, its symbols, and a target double whose data
// memory starts out as the object's initialised data and that records every
// access.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/symbols.h"
#include "client/testing/memory_target.h"
#include "objlib/coff_reader.h"
#include "objlib/exit_trap.h"
#include "tools/m16as/assembler.h"

namespace icdclient::testing {

/// A MemoryTarget that records every access.
class FakeTarget : public MemoryTarget {
 public:
  struct Access {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;  ///< what was written; for reads, as many zeros as were read
    bool operator==(const Access&) const = default;
  };

  std::vector<Access> reads;
  std::vector<Access> writes;
  std::vector<std::pair<uint32_t, uint32_t>> registerWrites;

  std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) override {
    reads.push_back({address, std::vector<uint8_t>(length)});
    return MemoryTarget::readMemory(address, length);
  }
  void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) override {
    writes.push_back({address, bytes});
    MemoryTarget::writeMemory(address, bytes);
  }
  void writeRegister(uint32_t number, uint32_t value) override {
    registerWrites.emplace_back(number, value);
    MemoryTarget::writeRegister(number, value);
  }
};

/// Reads an object from bytes; null (and a test failure) when it is refused.
inline std::unique_ptr<m16::coff_object> readObject(const std::vector<uint8_t>& bytes) {
  m16::scoped_exit_trap trap;
  try {
    return m16::read_object_bytes("test.cof", bytes.data(), bytes.size());
  } catch (const m16::library_exit_error&) {
    ADD_FAILURE() << "the object library refused the object";
    return nullptr;
  }
}

/// Assembles a source text with m16as; null (and a test failure) on errors.
inline std::unique_ptr<m16::coff_object> assembleObject(const std::string& source) {
  const m16as::assembly a = m16as::assemble(source, 0);
  for (const m16as::diagnostic& d : a.errors) ADD_FAILURE() << m16as::format_diagnostic("source", d);
  if (!a.object) return nullptr;
  return readObject(a.object->bytes());
}

inline std::string typedSymbolsSource() {
  std::ifstream in(TYPED_SYMBOLS_SOURCE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// typed_symbols.s with its symbols loaded (under a layout) and its data in the target.
struct TypedProgram {
  explicit TypedProgram(const TypeLayout& layout = {}) : symbols(layout) {
    object = assembleObject(typedSymbolsSource());
    if (!object) return;
    symbols.load(*object);
    target.loadData(*object);
  }

  std::unique_ptr<m16::coff_object> object;
  ProgramSymbols symbols;
  FakeTarget target;
};

}  // namespace icdclient::testing
