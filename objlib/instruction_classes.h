// Where a morvak16 program word can send the program counter: the classes
// that a debugger's stepping, its return walk and its flow checks must tell
// apart. One table holds every encoding; the debug server and the debuggers'
// front ends both read it.
#pragma once

#include <cstdint>

namespace m16::isa {

enum class flow_class : uint8_t {
  page_select,  ///< MOVP: the 4K page that completes 12-bit jump and call targets
  call,         ///< CALL to the 12-bit target w & 0x0FFF
  jump,         ///< JMP to the 12-bit target w & 0x0FFF
  ret,          ///< CRET, IRET, RRET
  skip,         ///< skips the next word on a run-time condition
  pc_write,     ///< writes data address 0x02, the low byte of the program counter
  plain,        ///< goes on with the next word
};

/// One row of the table: words with (w & mask) == value belong to the class.
struct flow_pattern {
  uint16_t mask;
  uint16_t value;
  flow_class cls;
};

/// The rows in the order they are tested; the first match decides (a skip
/// that writes address 0x02 is a skip).
extern const flow_pattern flow_patterns[];
extern const int flow_pattern_count;

/// The class of the program word w (only its low 16 bits count).
flow_class flow_class_of(uint32_t w);

/// The 4K page a MOVP word selects.
inline int page_of(uint32_t w) { return static_cast<int>((w >> 4) & 0xF); }
/// The 12-bit target of a CALL or JMP word.
inline int target_of(uint32_t w) { return static_cast<int>(w & 0x0FFF); }
/// True for the words that write data address 0x02 (the program counter's
/// low byte) directly: the PC writes, and the skips whose data address is
/// 0x02 (such a skip jumps instead of skipping).
bool writes_pc(uint32_t w);

constexpr uint32_t WORD_CRET = 0x0008;
constexpr uint32_t WORD_IRET = 0x0009;

}  // namespace m16::isa
