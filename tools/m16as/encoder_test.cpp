// The assembler against the disassembler: every text the disassembler prints
// assembles back, and the operand forms and their limits.
#include "tools/m16as/encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "objlib/disassembler.h"
#include "tools/m16as/test_support.h"

namespace m16as {
namespace {

using testing::assemble_ok;
using testing::code_words;
using testing::error_text;

std::string decoded(uint32_t word) {
  char text[64] = "";
  m16::decode_instruction(word, text, sizeof text);
  return text;
}

// Every one of the 65536 words: its text (if it has one) assembles to a word
// with the same text, and to that very word when no other word prints the
// same text. Texts go in as source lines exactly as printed (CRET's with its
// CR LF), 4096 to a source.
TEST(Encoder, EveryPrintedTextAssemblesBack) {
  std::map<std::string, int> words_per_text;
  std::vector<std::pair<uint32_t, std::string>> printed;
  for (uint32_t w = 0; w < 0x10000; ++w) {
    const std::string text = decoded(w);
    if (text.empty()) continue;
    ++words_per_text[text];
    printed.emplace_back(w, text);
  }
  ASSERT_EQ(printed.size(), 65536u - 10242u);

  size_t unique = 0;
  for (size_t first = 0; first < printed.size(); first += 4096) {
    const size_t count = std::min<size_t>(4096, printed.size() - first);
    std::string source;
    for (size_t i = 0; i < count; ++i) {
      source += printed[first + i].second;
      if (source.back() != '\n') source += '\n';
    }
    const auto words = code_words(assemble_ok(source));
    ASSERT_EQ(words.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const auto& [word, text] = printed[first + i];
      const uint16_t assembled = words.at(static_cast<uint32_t>(i));
      ASSERT_EQ(decoded(assembled), text) << "word " << std::hex << word;
      if (words_per_text[text] == 1) {
        ++unique;
        ASSERT_EQ(assembled, word) << text;
      }
    }
  }
  // Only CLR Rn (bits 3-7 ignored) and SWAP f (bits 9-11 ignored) print one
  // text for several words: 8 x 32 + 256 x 8 words.
  EXPECT_EQ(unique, 65536u - 10242u - 8u * 32u - 256u * 8u);
}

struct accepted_case {
  const char* source;
  uint16_t word;
};

// Spellings beyond the printed texts, and the canonical word of texts with
// ignored bits.
const accepted_case accepted[] = {
    {"clr r2", 0x0202},  // ignored bits written as 0
    {"SWAP 0x10", 0x4110},
    {"mov R0,#10", 0x980A},  // mnemonics and registers in any case, blanks optional
    {"  MoV \t r1 , # 0x1F ; comment", 0x991F},
    {"ADD R0, #-1", 0x80FF},  // negative literals are two's complement
    {"SUB R0, #-128", 0xA080},
    {"JMP 0x10", 0xC010},  // JMP and CALL with or without '#'
    {"CALL #0x1234", 0xD234},  // the page comes from MOVP: only 12 bits are kept
    {"JMP #0x7fff", 0xCFFF},
    {"MOVP #0x10", 0xE010},
    {"CMP R7,#15", 0xF2FF},
    {"CMP r1, r2", 0xF191},
    {"ld R5, [ r0 ]", 0xF705},
    {"ST [R5], R0", 0xF745},
    {"MOVZ r0, 0", 0x0E00},
    {"JB 0x3, 7", 0x7F03},
    {"XOR 0x5, R3", 0x1F05},
    {"CLR 10", 0x030A},  // decimal numbers
    {"INC 0x20+1", 0x0B21},  // expressions
    {"INC 0x22-1-0", 0x0B21},
    {"cret\r", 0x0008},
};

TEST(Encoder, AcceptedSpellings) {
  for (const accepted_case& c : accepted) {
    const auto words = code_words(assemble_ok(c.source));
    ASSERT_EQ(words.size(), 1u) << c.source;
    EXPECT_EQ(words.begin()->second, c.word) << c.source << " gave " << std::hex << words.begin()->second;
  }
}

struct refused_case {
  const char* source;
  const char* error;  ///< "LINE:COL: text"
};

const refused_case refused[] = {
    {"XOR R4, 0x10", "1:5: R4 cannot be used here: XOR Rn, f takes R0 to R3"},
    {"MOVZ R1, 0x10", "1:6: MOVZ R0, f takes R0 only"},
    {"CLR 0x100", "1:5: data address 0x100 is out of range (0 to 0xff)"},
    {"CLR -1", "1:5: data address -0x1 is out of range (0 to 0xff)"},
    {"SET 0x10, 8", "1:11: bit number 0x8 is out of range (0 to 0x7)"},
    {"MOV R0, #256", "1:10: literal 0x100 is out of range (-0x80 to 0xff)"},
    {"MOV R0, #-129", "1:10: literal -0x81 is out of range (-0x80 to 0xff)"},
    {"CMP R0,#16", "1:9: literal 0x10 is out of range (0 to 0xf)"},
    {"JMP 0x8000", "1:5: code address 0x8000 is out of range (0 to 0x7fff)"},
    {"MOV R0", "1:5: these operands fit no form of MOV (MOV f | MOV Rn, f | MOV f, Rn | MOV Rn, #k | MOV Rn, Rm)"},
    {"MOVP 0x10", "1:6: these operands fit no form of MOVP (MOVP #k)"},
    {"NOP R0", "1:5: these operands fit no form of NOP (NOP)"},
    {"CRET 1", "1:6: these operands fit no form of CRET (CRET)"},
    {"LD R0, R1", "1:4: these operands fit no form of LD (LD Rn, [Rm])"},
    {"JMP", "1:1: these operands fit no form of JMP (JMP #a)"},
    {"FOO R0", "1:1: unknown instruction 'FOO'"},
    {"MOVX", "1:1: unknown instruction 'MOVX'"},
    {"MOV R0, #undefined", "1:10: undefined symbol 'undefined'"},
    {"MOV R0, #R1", "1:10: a register cannot be part of an expression"},
    {"MOV R0,, R1", "1:8: expected a number or a symbol"},
    {"MOV R0,", "1:8: missing operand after ','"},
    {"MOV R0 R1", "1:8: unexpected character 'R'"},
    {"MOV R0, #0x", "1:10: invalid number '0x'"},
    {"MOV R0, #12ab", "1:10: invalid number '12ab'"},
    {"MOV R0, #0x100000000", "1:10: number '0x100000000' is too large"},
    {"LD R0, [R8]", "1:9: expected a register (R0 to R7) after '['"},
    {"LD R0, [R1", "1:11: expected ']'"},
    {"MOV R0, @", "1:9: unexpected character '@'"},
    {"MOV\x01", "1:4: unexpected byte 0x01"},
    {"r3: NOP", "1:1: 'r3' is a register, not a label"},
    {"1abc: NOP", "1:1: expected an instruction, a directive or a label"},
};

TEST(Encoder, RefusedOperands) {
  for (const refused_case& c : refused) {
    const assembly result = assemble(c.source, 0);
    EXPECT_FALSE(result.object.has_value()) << c.source;
    EXPECT_EQ(error_text(result), std::string(c.error) + "\n") << c.source;
  }
}

}  // namespace
}  // namespace m16as
