// The morvak16 instruction encodings as data, shared by the disassembler
// (word -> text) and the assembler (text -> word).
//
// A word w is an encoding when (w & mask) == value; its text is `format`
// filled with the mnemonic and then the encoding's operand fields, each a bit
// field of the word printed either as a register name or as a number. Bits
// outside the mask and outside every field are ignored when decoding; the
// assembler writes them as 0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace m16::isa {

enum class operand : uint8_t {
  none,
  reg,  ///< register name from register_names
  num,  ///< unsigned number (addresses, literals, bit numbers, register numbers)
};

struct field {
  operand kind;
  uint8_t shift;  ///< lowest bit of the field
  uint8_t width;  ///< bits in the field
};

constexpr size_t MAX_OPERANDS = 2;

struct encoding {
  uint16_t mask;
  uint16_t value;
  const char* mnemonic;
  const char* format;
  field operands[MAX_OPERANDS];
};

inline constexpr const char* register_names[8] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7"};

/// The value of a field in a word.
constexpr uint32_t field_value(const field& fd, uint32_t word) { return (word >> fd.shift) & ((1u << fd.width) - 1u); }
/// The bits of a word that a field occupies.
constexpr uint32_t field_bits(const field& fd) { return ((1u << fd.width) - 1u) << fd.shift; }

namespace detail {

constexpr field none{operand::none, 0, 0};
constexpr field f{operand::num, 0, 8};       // data (file) address
constexpr field k{operand::num, 0, 8};       // 8-bit literal
constexpr field a{operand::num, 0, 12};      // code address
constexpr field r0{operand::reg, 0, 3};      // register in bits 0-2
constexpr field r3{operand::reg, 3, 3};      // register in bits 3-5
constexpr field r8{operand::reg, 8, 3};      // register in bits 8-10
constexpr field r9x2{operand::reg, 9, 2};    // register in bits 9-10
constexpr field r9x3{operand::reg, 9, 3};    // register in bits 9-11
constexpr field b3{operand::num, 3, 3};      // bit number in bits 3-5
constexpr field b8{operand::num, 8, 3};      // bit number in bits 8-10
constexpr field n0{operand::num, 0, 3};      // register number in bits 0-2
constexpr field n3{operand::num, 3, 3};      // register number in bits 3-5
constexpr field k3x4{operand::num, 3, 4};    // 4-bit literal in bits 3-6

constexpr const char* plain = "%s";
constexpr const char* reg = "%s\t%s";
constexpr const char* file = "%s\t%#x";
constexpr const char* literal = "%s\t#0x%0.2X";
constexpr const char* reg_file = "%s\t%s, %#x";
constexpr const char* file_reg = "%s\t%#x, %s";
constexpr const char* file_bit = "%s\t%#x, %d";
constexpr const char* reg_literal = "%s\t%s, #0x%x";
constexpr const char* address = "%s\t#0x%x";
constexpr const char* reg_reg = "%s\t%s, %s";
constexpr const char* reg_bit = "%s\t%s, %d";

constexpr encoding encodings[] = {
    // No operands.
    {0xFFFF, 0x0000, "NOP", plain, {none, none}},
    {0xFFFF, 0x0008, "CRET\r\n", plain, {none, none}},
    {0xFFFF, 0x0009, "IRET", plain, {none, none}},
    {0xFFFF, 0x0063, "IDLE", plain, {none, none}},
    {0xFFFF, 0x0064, "CWDT", plain, {none, none}},
    {0xFFFF, 0xFFFF, "NOPZ", plain, {none, none}},

    // Opcode in bits 8-15.
    {0xFF00, 0x0200, "CLR", reg, {r0, none}},  // bits 3-7 ignored
    {0xFF00, 0x0300, "CLR", file, {f, none}},
    {0xFF00, 0x0400, "CPLR", file, {f, none}},
    {0xFF00, 0x0500, "CPL", file, {f, none}},
    {0xFF00, 0x0600, "DECR", file, {f, none}},
    {0xFF00, 0x0700, "DEC", file, {f, none}},
    {0xFF00, 0x0800, "DECRJZ", file, {f, none}},
    {0xFF00, 0x0900, "DECJZ", file, {f, none}},
    {0xFF00, 0x0A00, "INCR", file, {f, none}},
    {0xFF00, 0x0B00, "INC", file, {f, none}},
    {0xFF00, 0x0C00, "INCRJZ", file, {f, none}},
    {0xFF00, 0x0D00, "INCJZ", file, {f, none}},
    {0xFF00, 0x0E00, "MOVZ", "%s\tR0, %#x", {f, none}},
    {0xFF00, 0x0F00, "MOV", file, {f, none}},
    {0xFF00, 0x1000, "RRCR", file, {f, none}},
    {0xFF00, 0x1100, "RRC", file, {f, none}},
    {0xFF00, 0x1200, "RLCR", file, {f, none}},
    {0xFF00, 0x1300, "RLC", file, {f, none}},
    {0xFF00, 0xE000, "MOVP", literal, {k, none}},
    {0xFF00, 0xE100, "MOVB", literal, {k, none}},

    // Register in bits 9-10 and data address; bit 8 gives the direction.
    {0xF900, 0x1800, "XOR", reg_file, {r9x2, f}},
    {0xF900, 0x1900, "XOR", file_reg, {f, r9x2}},
    {0xF900, 0x2000, "ADD", reg_file, {r9x2, f}},
    {0xF900, 0x2100, "ADD", file_reg, {f, r9x2}},
    {0xF900, 0x2800, "AND", reg_file, {r9x2, f}},
    {0xF900, 0x2900, "AND", file_reg, {f, r9x2}},
    {0xF900, 0x3000, "ORL", reg_file, {r9x2, f}},
    {0xF900, 0x3100, "ORL", file_reg, {f, r9x2}},
    {0xF900, 0x3800, "SUB", reg_file, {r9x2, f}},
    {0xF900, 0x3900, "SUB", file_reg, {f, r9x2}},

    // Register in bits 9-11, bit 8 selecting the form.
    {0xF100, 0x4000, "SWAPR", reg_file, {r9x3, f}},
    {0xF100, 0x4100, "SWAP", file, {f, none}},  // bits 9-11 ignored
    {0xF100, 0x5000, "MOV", reg_file, {r9x3, f}},
    {0xF100, 0x5100, "MOV", file_reg, {f, r9x3}},

    // Opcode in bits 11-15, a 3-bit field in bits 8-10, 8 bits in bits 0-7.
    {0xF800, 0x6000, "CLR", file_bit, {f, b8}},
    {0xF800, 0x6800, "SET", file_bit, {f, b8}},
    {0xF800, 0x7000, "JNB", file_bit, {f, b8}},
    {0xF800, 0x7800, "JB", file_bit, {f, b8}},
    {0xF800, 0x8000, "ADD", reg_literal, {r8, k}},
    {0xF800, 0x8800, "AND", reg_literal, {r8, k}},
    {0xF800, 0x9000, "ORL", reg_literal, {r8, k}},
    {0xF800, 0x9800, "MOV", reg_literal, {r8, k}},
    {0xF800, 0xA000, "SUB", reg_literal, {r8, k}},
    {0xF800, 0xA800, "XOR", reg_literal, {r8, k}},
    {0xF800, 0xB000, "RRET", reg_literal, {r8, k}},

    // Opcode in bits 12-15.
    {0xF000, 0xC000, "JMP", address, {a, none}},
    {0xF000, 0xD000, "CALL", address, {a, none}},

    // Compare: register numbers after a literal R.
    {0xFFC0, 0xF180, "CMP", "%s\tR%d,R%d", {n0, n3}},
    {0xFF80, 0xF280, "CMP", "%s\tR%d,#0x%0.2X", {n0, k3x4}},

    // Opcode in bits 6-15, register in bits 0-2, a 3-bit field in bits 3-5.
    {0xFFC0, 0xF700, "LD", "%s\t%s, [%s]", {r0, r3}},
    {0xFFC0, 0xF740, "ST", "%s\t[%s], %s", {r0, r3}},
    {0xFFC0, 0xF780, "JNB", reg_bit, {r0, b3}},
    {0xFFC0, 0xF7C0, "JB", reg_bit, {r0, b3}},
    {0xFFC0, 0xF800, "ADD", reg_reg, {r0, r3}},
    {0xFFC0, 0xF840, "SUB", reg_reg, {r0, r3}},
    {0xFFC0, 0xF880, "AND", reg_reg, {r0, r3}},
    {0xFFC0, 0xF8C0, "MOV", reg_reg, {r0, r3}},
    {0xFFC0, 0xF900, "ORL", reg_reg, {r0, r3}},
    {0xFFC0, 0xF940, "XOR", reg_reg, {r0, r3}},
    {0xFFC0, 0xFE00, "CLR", reg_bit, {r0, b3}},
    {0xFFC0, 0xFE40, "SET", reg_bit, {r0, b3}},

    // Opcode in bits 3-15, register in bits 0-2.
    {0xFFF8, 0xFF00, "CPL", reg, {r0, none}},
    {0xFFF8, 0xFF08, "DEC", reg, {r0, none}},
    {0xFFF8, 0xFF10, "INC", reg, {r0, none}},
    {0xFFF8, 0xFF18, "RLC", reg, {r0, none}},
    {0xFFF8, 0xFF20, "RRC", reg, {r0, none}},
    {0xFFF8, 0xFF50, "INCJZ", reg, {r0, none}},
    {0xFFF8, 0xFF58, "DECJZ", reg, {r0, none}},
};

}  // namespace detail

/// Every encoding of the instruction set; no two claim the same word.
inline constexpr const auto& encodings = detail::encodings;

// The table is checked while compiling: every field lies outside its row's
// mask and a register field indexes register_names; no two rows claim the same
// word (so the order of the rows does not matter); and the rows leave exactly
// the 10242 undefined words of the instruction set.
namespace detail {

consteval bool rows_well_formed() {
  for (const encoding& e : encodings) {
    if ((e.value & ~e.mask) != 0) return false;
    if (e.operands[0].kind == operand::none && e.operands[1].kind != operand::none) return false;
    for (const field& fd : e.operands) {
      if (fd.kind == operand::none) continue;
      if (fd.width == 0 || fd.shift + fd.width > 16 || (field_bits(fd) & e.mask) != 0) return false;
      if (fd.kind == operand::reg && fd.width > 3) return false;
    }
  }
  return true;
}

consteval bool rows_disjoint() {
  constexpr size_t count = std::size(encodings);
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      if (((encodings[i].value ^ encodings[j].value) & encodings[i].mask & encodings[j].mask) == 0) return false;
    }
  }
  return true;
}

consteval uint32_t defined_words() {
  uint32_t total = 0;
  for (const encoding& e : encodings) {
    total += 1u << (16 - std::popcount(static_cast<unsigned>(e.mask)));
  }
  return total;
}

}  // namespace detail

static_assert(detail::rows_well_formed(), "an operand field overlaps its row's opcode bits");
static_assert(detail::rows_disjoint(), "two encodings claim the same word");
static_assert(detail::defined_words() == 65536 - 10242, "the encodings must leave 10242 undefined words");

}  // namespace m16::isa
