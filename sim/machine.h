// The architectural state of the virtual morvak16 target and the core that
// executes it: program memory (with each word decoded once, at load time),
// data memory, R0..R7, the program counter and the return stack. PSW, PCH and
// the bank register live in data memory, where the program sees them.
// Semantics: sim/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace icdsim {

/// Data addresses the core gives a meaning of its own.
constexpr uint16_t PCL_ADDRESS = 0x02;  ///< low byte of the program counter; a write jumps
constexpr uint16_t PSW_ADDRESS = 0x03;  ///< flags: carry in bit 0, zero in bit 2
constexpr uint16_t PCH_ADDRESS = 0x0A;  ///< page latch: completes JMP and CALL targets and PCL writes
constexpr uint16_t BSR_ADDRESS = 0x17;  ///< bank register (MOVB writes it)

constexpr uint8_t FLAG_C = 0x01;
constexpr uint8_t FLAG_Z = 0x04;

/// Words of the largest program counter (15 bits).
constexpr uint32_t PROGRAM_SPACE = 0x8000;
constexpr uint32_t DATA_SPACE = 0x10000;
constexpr int STACK_DEPTH = 16;
/// What program memory holds where the object put nothing (erased cells).
constexpr uint16_t ERASED_WORD = 0xFFFF;

/// How data addresses and the program counter are laid out.
struct Layout {
  /// Banked: every 256-byte bank has SFRs in 0x00-0x7F and RAM in 0x80-0xFF,
  /// 0x00-0x1F being the same registers in every bank. Flat: 0x00-0x7F are
  /// the one SFR area and the bank register selects among the RAM blocks
  /// 0x080, 0x180, 0x280, 0x380.
  bool banked = false;
  /// 0x1F, 0x3F or 0x7F: a 13-, 14- or 15-bit program counter.
  uint8_t pcHighMask = 0x1F;

  uint16_t pcMask() const { return static_cast<uint16_t>(pcHighMask << 8 | 0xFF); }
  /// Direct addresses below this are not banked.
  uint16_t commonLimit() const { return banked ? 0x20 : 0x80; }
  /// Bits of the bank register that count.
  uint8_t bankLimit() const { return banked ? 0x1F : 0x03; }
};

/// One program word, decoded once: the operation and its operands.
struct Decoded {
  uint8_t op = 0;  ///< an Op (core.cpp)
  uint8_t a = 0;   ///< first register, bit number, literal or register count
  uint8_t b = 0;   ///< second register or literal
  uint8_t pcl = 0;  ///< 1 when the data operand is the program counter's low byte
  uint16_t f = 0;  ///< data address, or code address for JMP and CALL
  uint16_t banked = 0;  ///< 0xFFFF when f goes through the bank register, else 0
};

struct Machine {
  explicit Machine(Layout layout = {});

  Layout layout;
  std::vector<uint16_t> program;  ///< PROGRAM_SPACE words
  std::vector<Decoded> decoded;   ///< one per program word
  std::vector<uint8_t> data;      ///< DATA_SPACE bytes
  std::array<uint8_t, 8> r{};
  uint16_t pc = 0;
  std::array<uint16_t, STACK_DEPTH> stack{};
  uint8_t sp = 0;  ///< entries pushed, modulo STACK_DEPTH (the stack wraps)
  /// Empty, or one counter per program word: how often the core executed it
  /// (for the coverage and profile reports; see countExecutions).
  std::vector<uint64_t> executions;

  /// Stores a program word and decodes it.
  void setWord(uint32_t address, uint16_t word);
  /// Decodes every word again (after the layout changed).
  void redecode();
  /// From now on, counts the executions of every word in `executions`.
  void countExecutions() { executions.assign(PROGRAM_SPACE, 0); }
  /// R0..R7, PSW, PCH, the bank register, the stack and the PC to 0.
  void clearCore();

  /// The data address that direct address f reaches with the current bank.
  uint16_t directAddress(uint8_t f) const;
};

/// Decodes one program word for a layout. Words the instruction set does
/// not define decode as NOP.
Decoded decode(uint16_t word, const Layout& layout);

/// Mnemonic of a decoded operation ("ADD" for every ADD form), for tests and
/// the trace.
const char* opName(uint8_t op);

/// Why run() returned.
enum class RunEnd {
  Break,   ///< the instruction at the break address has executed
  Budget,  ///< the instruction budget is used up
};

struct RunResult {
  RunEnd end;
  uint64_t executed;
};

/// No address the PC can take.
constexpr uint32_t NO_BREAK = 0x10000;

/// Executes at most budget instructions, stopping right after executing the
/// instruction at breakAddress (the PC then holds its successor).
RunResult run(Machine& m, uint64_t budget, uint32_t breakAddress);

/// Executes one instruction.
inline void step(Machine& m) { run(m, 1, NO_BREAK); }

}  // namespace icdsim
