// A target double for the evaluator: 64K of data memory and the core
// registers in plain arrays, for tests and fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "client/value.h"
#include "objlib/coff_reader.h"

namespace icdclient::testing {

class MemoryTarget : public TargetAccess {
 public:
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
  uint32_t registers[kPc + 1] = {};

  /// Data memory as the object's initialised data sections start it.
  void loadData(const m16::coff_object& object) {
    for (const m16::coff_section* s = object.first_section; s != nullptr; s = s->next) {
      if (s->in_program_memory() || !s->image) continue;
      for (uint32_t a = s->address; a < s->address + s->size && a < memory.size(); ++a) {
        uint8_t b = 0;
        if (s->image->read_byte(a, &b)) memory[a] = b;
      }
    }
  }

  std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) override {
    return {memory.begin() + address, memory.begin() + address + length};
  }
  void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) override {
    std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
  }
  uint32_t readRegister(uint32_t number) override { return registers[number]; }
  void writeRegister(uint32_t number, uint32_t value) override { registers[number] = value; }
};

}  // namespace icdclient::testing
