#include "objlib/instruction_classes.h"

#include <array>

namespace m16::isa {

namespace {
using C = flow_class;
}  // namespace

const flow_pattern flow_patterns[] = {
    {0xFF00, 0xE000, C::page_select},  // MOVP #k
    {0xF000, 0xD000, C::call},         // CALL a
    {0xF000, 0xC000, C::jump},         // JMP a
    {0xFFFF, 0x0008, C::ret},          // CRET
    {0xFFFF, 0x0009, C::ret},          // IRET
    {0xF800, 0xB000, C::ret},          // RRET R, #k
    {0xFF00, 0x0800, C::skip},         // DECRJZ f
    {0xFF00, 0x0900, C::skip},         // DECJZ f
    {0xFF00, 0x0C00, C::skip},         // INCRJZ f
    {0xFF00, 0x0D00, C::skip},         // INCJZ f
    {0xF800, 0x7000, C::skip},         // JNB f, b
    {0xF800, 0x7800, C::skip},         // JB f, b
    {0xFFC0, 0xF780, C::skip},         // JNB R, b
    {0xFFC0, 0xF7C0, C::skip},         // JB R, b
    {0xFFF8, 0xFF50, C::skip},         // INCJZ R
    {0xFFF8, 0xFF58, C::skip},         // DECJZ R
    // Opcodes 0x0-0x5 in bits 12-15 with the result to f (bit 8) and f = 0x02.
    {0xF1FF, 0x0102, C::pc_write},
    {0xF1FF, 0x1102, C::pc_write},
    {0xF1FF, 0x2102, C::pc_write},
    {0xF1FF, 0x3102, C::pc_write},
    {0xF1FF, 0x4102, C::pc_write},
    {0xF1FF, 0x5102, C::pc_write},
    {0xF0FF, 0x6002, C::pc_write},  // CLR / SET a bit of 0x02
};

const int flow_pattern_count = static_cast<int>(sizeof flow_patterns / sizeof flow_patterns[0]);

namespace {

flow_class first_match(uint16_t word) {
  for (const flow_pattern& p : flow_patterns) {
    if ((word & p.mask) == p.value) {
      return p.cls;
    }
  }
  return C::plain;
}

/// The table resolved for every word once, so that a walk over the program
/// pays one load per word.
using class_table = std::array<flow_class, 0x10000>;

const class_table& classes() {
  static const class_table table = [] {
    class_table t{};
    for (uint32_t w = 0; w < t.size(); ++w) {
      t[w] = first_match(static_cast<uint16_t>(w));
    }
    return t;
  }();
  return table;
}

}  // namespace

flow_class flow_class_of(uint32_t w) { return classes()[w & 0xFFFF]; }

bool writes_pc(uint32_t w) {
  const flow_class c = flow_class_of(w);
  // The skips on a data address hold it in bits 0-7 (DECRJZ, INCRJZ leave
  // their result in R0 and write nothing).
  const uint32_t op = w & 0xFF00;
  const bool skip_writes_f = op == 0x0900 || op == 0x0D00;
  return c == C::pc_write || (c == C::skip && skip_writes_f && (w & 0xFF) == 0x02);
}

}  // namespace m16::isa
