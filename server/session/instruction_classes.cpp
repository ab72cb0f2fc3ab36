#include "server/session/instruction_classes.h"

#include <array>

namespace icdserver {

namespace {
using C = InstructionClass;
}  // namespace

const InstructionPattern INSTRUCTION_PATTERNS[] = {
    {0xFF00, 0xE000, C::PageSelect},  // MOVP #k
    {0xF000, 0xD000, C::Call},        // CALL a
    {0xF000, 0xC000, C::Jump},        // JMP a
    {0xFFFF, 0x0008, C::Return},      // CRET
    {0xFFFF, 0x0009, C::Return},      // IRET
    {0xF800, 0xB000, C::Return},      // RRET R, #k
    {0xFF00, 0x0800, C::Skip},        // DECRJZ f
    {0xFF00, 0x0900, C::Skip},        // DECJZ f
    {0xFF00, 0x0C00, C::Skip},        // INCRJZ f
    {0xFF00, 0x0D00, C::Skip},        // INCJZ f
    {0xF800, 0x7000, C::Skip},        // JNB f, b
    {0xF800, 0x7800, C::Skip},        // JB f, b
    {0xFFC0, 0xF780, C::Skip},        // JNB R, b
    {0xFFC0, 0xF7C0, C::Skip},        // JB R, b
    {0xFFF8, 0xFF50, C::Skip},        // INCJZ R
    {0xFFF8, 0xFF58, C::Skip},        // DECJZ R
    // Opcodes 0x0-0x5 in bits 12-15 with the result to f (bit 8) and f = 0x02.
    {0xF1FF, 0x0102, C::PcWrite},
    {0xF1FF, 0x1102, C::PcWrite},
    {0xF1FF, 0x2102, C::PcWrite},
    {0xF1FF, 0x3102, C::PcWrite},
    {0xF1FF, 0x4102, C::PcWrite},
    {0xF1FF, 0x5102, C::PcWrite},
    {0xF0FF, 0x6002, C::PcWrite},  // CLR / SET a bit of 0x02
};

const int INSTRUCTION_PATTERN_COUNT = static_cast<int>(sizeof INSTRUCTION_PATTERNS / sizeof INSTRUCTION_PATTERNS[0]);

namespace {

InstructionClass firstMatch(uint16_t word) {
  for (const InstructionPattern& p : INSTRUCTION_PATTERNS) {
    if ((word & p.mask) == p.value) {
      return p.cls;
    }
  }
  return C::Plain;
}

/// The table resolved for every word once, so that the return walk pays one
/// load per word.
using ClassTable = std::array<InstructionClass, 0x10000>;

const ClassTable& classTable() {
  static const ClassTable table = [] {
    ClassTable t{};
    for (uint32_t w = 0; w < t.size(); ++w) {
      t[w] = firstMatch(static_cast<uint16_t>(w));
    }
    return t;
  }();
  return table;
}

}  // namespace

InstructionClass classOf(uint32_t w) { return classTable()[w & 0xFFFF]; }

}  // namespace icdserver
