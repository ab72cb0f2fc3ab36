// The kinds of program word that the stepping logic must tell apart: where a
// word can send the program counter decides how a step, a step out or the
// return walk goes on after it. One table holds every encoding.
#pragma once

#include <cstdint>

namespace icdserver {

enum class InstructionClass {
  PageSelect,  ///< MOVP: the 4K page that completes 12-bit jump targets
  Call,        ///< CALL to the 12-bit target w & 0x0FFF
  Jump,        ///< JMP to the 12-bit target w & 0x0FFF
  Return,      ///< CRET, IRET, RRET
  Skip,        ///< skips the next word on a run-time condition
  PcWrite,     ///< writes data address 0x02, the low byte of the program counter
  Plain,       ///< goes on with the next word
};

/// One row of the table: words with (w & mask) == value belong to the class.
struct InstructionPattern {
  uint16_t mask;
  uint16_t value;
  InstructionClass cls;
};

/// The rows in the order they are tested; the first match decides (a skip
/// that writes address 0x02 is a skip).
extern const InstructionPattern INSTRUCTION_PATTERNS[];
extern const int INSTRUCTION_PATTERN_COUNT;

/// The class of the program word w (only its low 16 bits count).
InstructionClass classOf(uint32_t w);

/// The 4K page a MOVP word selects.
inline int pageOf(uint32_t w) { return static_cast<int>((w >> 4) & 0xF); }
/// The 12-bit target of a CALL or JMP word.
inline int targetOf(uint32_t w) { return static_cast<int>(w & 0x0FFF); }

constexpr uint32_t WORD_CRET = 0x0008;
constexpr uint32_t WORD_IRET = 0x0009;

}  // namespace icdserver
