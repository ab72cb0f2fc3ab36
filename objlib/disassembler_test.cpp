/*
 * Checks the disassembler against the instruction set: the exact text of every encoding, that only
 * the low 16 bits count, that undefined words leave the buffer untouched, and how text is cut to
 * the buffer size. Each check that needs to know whether anything was written fills the buffer
 * with SENTINEL first. A full sweep of all 65536 words ties the undefined ranges to the count of
 * 10242 that instruction_set.h also asserts. The Disassemble fixture then checks how disassemble
 * reads words from a memory_image and handles processor classes.
 */
#include "objlib/disassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace m16 {
namespace {

// A text no instruction produces: a buffer still holding it was left alone.
constexpr char SENTINEL[] = "\x7f untouched";

// The outcome of one decode; text stays empty when written is false, so an undefined word and an
// empty text compare alike unless written is checked.
struct decoded {
  int result;
  std::string text;
  bool written;
};

// The buffer starts as SENTINEL, so any difference after the call proves decode_instruction wrote
// something; an untouched buffer gives written false.
decoded decode(uint32_t word) {
  char buffer[64];
  std::memcpy(buffer, SENTINEL, sizeof SENTINEL);
  const int result = decode_instruction(word, buffer, sizeof buffer);
  const bool written = std::strcmp(buffer, SENTINEL) != 0;
  return {result, written ? std::string(buffer) : std::string(), written};
}

// A word and its exact expected text, tabs and CRET's "\r\n" included.
struct word_case {
  uint32_t word;
  const char* text;
};

// One or more words for every encoding of the instruction set, with operand
// fields chosen so that a field taken from the wrong bits shows.
const word_case every_encoding[] = {
    // No operands.
    {0x0000, "NOP"},
    {0x0008, "CRET\r\n"},
    {0x0009, "IRET"},
    {0x0063, "IDLE"},
    {0x0064, "CWDT"},
    {0xFFFF, "NOPZ"},
    // Opcode in bits 8-15.
    {0x0205, "CLR\tR5"},
    {0x02FA, "CLR\tR2"},  // bits 3-7 ignored
    {0x0300, "CLR\t0"},
    {0x03A5, "CLR\t0xa5"},
    {0x0401, "CPLR\t0x1"},
    {0x0502, "CPL\t0x2"},
    {0x0603, "DECR\t0x3"},
    {0x0704, "DEC\t0x4"},
    {0x0805, "DECRJZ\t0x5"},
    {0x0906, "DECJZ\t0x6"},
    {0x0A07, "INCR\t0x7"},
    {0x0B08, "INC\t0x8"},
    {0x0C09, "INCRJZ\t0x9"},
    {0x0D0A, "INCJZ\t0xa"},
    {0x0E05, "MOVZ\tR0, 0x5"},
    {0x0E00, "MOVZ\tR0, 0"},
    {0x0F0B, "MOV\t0xb"},
    {0x100C, "RRCR\t0xc"},
    {0x110D, "RRC\t0xd"},
    {0x120E, "RLCR\t0xe"},
    {0x13FF, "RLC\t0xff"},
    {0xE00A, "MOVP\t#0x0A"},
    {0xE0FF, "MOVP\t#0xFF"},
    {0xE100, "MOVB\t#0x00"},
    {0xE1C3, "MOVB\t#0xC3"},
    // Register in bits 9-10, data address, bit 8 the direction.
    {0x1A05, "XOR\tR1, 0x5"},
    {0x1B05, "XOR\t0x5, R1"},
    {0x2610, "ADD\tR3, 0x10"},
    {0x2710, "ADD\t0x10, R3"},
    {0x2A20, "AND\tR1, 0x20"},
    {0x2B20, "AND\t0x20, R1"},
    {0x3430, "ORL\tR2, 0x30"},
    {0x3530, "ORL\t0x30, R2"},
    {0x3E00, "SUB\tR3, 0"},
    {0x3F00, "SUB\t0, R3"},
    // Register in bits 9-11, bit 8 the form.
    {0x4E10, "SWAPR\tR7, 0x10"},
    {0x4010, "SWAPR\tR0, 0x10"},
    {0x4F10, "SWAP\t0x10"},  // bits 9-11 ignored
    {0x4100, "SWAP\t0"},
    {0x5A40, "MOV\tR5, 0x40"},
    {0x5B40, "MOV\t0x40, R5"},
    // Opcode in bits 11-15, 3-bit field in bits 8-10, 8 bits in bits 0-7.
    {0x6355, "CLR\t0x55, 3"},
    {0x6F00, "SET\t0, 7"},
    {0x7081, "JNB\t0x81, 0"},
    {0x7D7F, "JB\t0x7f, 5"},
    {0x8001, "ADD\tR0, #0x1"},
    {0x8900, "AND\tR1, #0x0"},
    {0x92AB, "ORL\tR2, #0xab"},
    {0x9F0F, "MOV\tR7, #0xf"},
    {0xA410, "SUB\tR4, #0x10"},
    {0xADFE, "XOR\tR5, #0xfe"},
    {0xB3FF, "RRET\tR3, #0xff"},
    // Opcode in bits 12-15, code address.
    {0xC000, "JMP\t#0x0"},
    {0xCABC, "JMP\t#0xabc"},
    {0xDFFF, "CALL\t#0xfff"},
    {0xD123, "CALL\t#0x123"},
    // Compare.
    {0xF188, "CMP\tR0,R1"},
    {0xF1BE, "CMP\tR6,R7"},
    {0xF2BF, "CMP\tR7,#0x07"},
    {0xF2FA, "CMP\tR2,#0x0F"},
    {0xF280, "CMP\tR0,#0x00"},
    // Opcode in bits 6-15, register in bits 0-2, 3-bit field in bits 3-5.
    {0xF705, "LD\tR5, [R0]"},
    {0xF73A, "LD\tR2, [R7]"},
    {0xF745, "ST\t[R5], R0"},
    {0xF77A, "ST\t[R2], R7"},
    {0xF791, "JNB\tR1, 2"},
    {0xF7FF, "JB\tR7, 7"},
    {0xF81A, "ADD\tR2, R3"},
    {0xF84C, "SUB\tR4, R1"},
    {0xF8B5, "AND\tR5, R6"},
    {0xF8C7, "MOV\tR7, R0"},
    {0xF929, "ORL\tR1, R5"},
    {0xF976, "XOR\tR6, R6"},
    {0xFE03, "CLR\tR3, 0"},
    {0xFE7C, "SET\tR4, 7"},
    // Opcode in bits 3-15, register in bits 0-2.
    {0xFF00, "CPL\tR0"},
    {0xFF0F, "DEC\tR7"},
    {0xFF11, "INC\tR1"},
    {0xFF1A, "RLC\tR2"},
    {0xFF23, "RRC\tR3"},
    {0xFF54, "INCJZ\tR4"},
    {0xFF5D, "DECJZ\tR5"},
};

// std::hex puts the failing word in hex into the message.
TEST(DecodeInstruction, EveryEncodingGivesItsText) {
  for (const word_case& c : every_encoding) {
    const decoded d = decode(c.word);
    EXPECT_EQ(d.result, 1) << std::hex << c.word;
    EXPECT_EQ(d.text, c.text) << std::hex << c.word;
  }
}

// 0x10300 masks to 0x0300, CLR on data address 0; "%#x" prints a zero as plain "0", without the 0x
// prefix. 0xABCD0001 masks to the undefined word 0x0001.
TEST(DecodeInstruction, OnlyTheLowSixteenBitsCount) {
  EXPECT_EQ(decode(0x10300).text, "CLR\t0");
  EXPECT_EQ(decode(0xFFFF0000).text, "NOP");
  EXPECT_FALSE(decode(0xABCD0001).written);
}

// Both ends are inclusive.
struct word_range {
  uint32_t first;
  uint32_t last;
};

// Every undefined word of the instruction set; everything outside these ranges must decode.
const word_range undefined_ranges[] = {
    {0x0001, 0x0007}, {0x000A, 0x0062}, {0x0065, 0x01FF}, {0x1400, 0x17FF}, {0xB800, 0xBFFF}, {0xE200, 0xF17F},
    {0xF1C0, 0xF27F}, {0xF300, 0xF6FF}, {0xF980, 0xFDFF}, {0xFE80, 0xFEFF}, {0xFF28, 0xFF4F}, {0xFF60, 0xFFFE},
};

bool listed_undefined(uint32_t word) {
  for (const word_range& r : undefined_ranges) {
    if (word >= r.first && word <= r.last) return true;
  }
  return false;
}

// ASSERT stops at the first bad word so that a wrong range does not flood the log.
TEST(DecodeInstruction, UndefinedWordsLeaveTheBufferAndTakeOneWord) {
  for (const word_range& r : undefined_ranges) {
    for (uint32_t word = r.first; word <= r.last; ++word) {
      const decoded d = decode(word);
      ASSERT_EQ(d.result, 1) << std::hex << word;
      ASSERT_FALSE(d.written) << std::hex << word << " gave " << d.text;
    }
    // The words just outside each range are instructions.
    EXPECT_TRUE(decode(r.first - 1).written) << std::hex << r.first - 1;
    // The last range ends at 0xFFFE, below NOPZ at 0xFFFF; this test keeps r.last + 1 from running
    // past the 16-bit word space.
    if (r.last < 0xFFFF) {
      EXPECT_TRUE(decode(r.last + 1).written) << std::hex << r.last + 1;
    }
  }
}

// Sweeps all 65536 words, so a row added to or removed from the table breaks either the written
// check or the count of 10242.
TEST(DecodeInstruction, DefinedWordsAreExactlyTheComplementOfTheUndefinedRanges) {
  int undefined = 0;
  size_t longest = 0;
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    const decoded d = decode(word);
    ASSERT_EQ(d.result, 1) << std::hex << word;
    ASSERT_EQ(d.written, !listed_undefined(word)) << std::hex << word;
    if (!d.written) {
      ++undefined;
      continue;
    }
    // An upper-case mnemonic, then a tab and operands or nothing more.
    const size_t mnemonic = d.text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ASSERT_GE(mnemonic, 2u) << std::hex << word;
    // 0x0008 is left out because CRET is followed by "\r\n" rather than a tab.
    if (mnemonic != std::string::npos && word != 0x0008) {
      ASSERT_EQ(d.text[mnemonic], '\t') << std::hex << word;
      // After the single tab, no further tab or line end may follow; "CMP\tR0,R1" passes because
      // commas and spaces are allowed.
      ASSERT_EQ(d.text.find_first_of("\t\r\n", mnemonic + 1), std::string::npos) << std::hex << word;
    }
    longest = std::max(longest, d.text.size());
  }
  EXPECT_EQ(undefined, 10242);
  // The 64-byte buffers used here and in the benchmark rely on this bound.
  EXPECT_LE(longest, 16u) << "texts stay short; callers use small buffers";
}

// An undefined word must not even write a terminator, so four unterminated bytes stay as they
// were.
TEST(DecodeInstruction, UndefinedWordLeavesEvenAnUnterminatedBufferAlone) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(decode_instruction(0x0001, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer, sizeof buffer), "abcd");
}

// The tab after MOV becomes a blank, and CRET loses its "\r\n".
TEST(DecodeInstruction, OneLineForPeople) {
  EXPECT_EQ(instruction_line(0x9804), "MOV R0, #0x4");
  EXPECT_EQ(instruction_line(0x0008), "CRET") << "no line end";
  EXPECT_EQ(instruction_line(0x0001), "") << "undefined";
}

// For every size from 0 to two past the text's length, the text must be cut to size - 1 characters
// and no byte at or beyond size may change. For example, CRET with size 3 keeps 2 characters:
// "CR".
TEST(DecodeInstruction, SmallBufferCutsTheTextAndNeverOverruns) {
  for (const word_case& c : {word_case{0x4E10, "SWAPR\tR7, 0x10"}, word_case{0x0008, "CRET\r\n"}}) {
    const std::string whole = c.text;
    for (size_t size = 0; size <= whole.size() + 2; ++size) {
      std::vector<char> guard(size + 8, '#');
      EXPECT_EQ(decode_instruction(c.word, guard.data(), size), 1);
      // With size 0 nothing is terminated, so there is no string to compare.
      if (size > 0) {
        const size_t kept = std::min(size - 1, whole.size());
        EXPECT_EQ(std::string(guard.data()), whole.substr(0, kept)) << "size " << size;
      }
      for (size_t i = size; i < guard.size(); ++i) {
        ASSERT_EQ(guard[i], '#') << "size " << size << " wrote byte " << i;
      }
    }
  }
  // Size 0 with a null buffer must still return 1.
  EXPECT_EQ(decode_instruction(0x0000, nullptr, 0), 1) << "size 0 writes nothing";
}

// Each test gets a fresh, empty image from SetUp.
class Disassemble : public ::testing::Test {
 protected:
  void SetUp() override { image = memory_create(); }
  // The extra zeroed byte keeps the result terminated even when size cuts the copied SENTINEL
  // short or disassemble writes nothing.
  std::string run(uint32_t byte_address, const processor_class* cls, int* result, size_t size = 64) {
    std::vector<char> buffer(size + 1, '\0');
    std::memcpy(buffer.data(), SENTINEL, std::min(size, sizeof SENTINEL));
    *result = disassemble(*image, byte_address, cls, buffer.data(), size);
    return buffer.data();
  }
  std::unique_ptr<memory_image> image;
};

// Bytes 0x05 at 0x20 and 0x1A at 0x21 form the word 0x1A05, which decodes as XOR R1, 0x5 only if
// the low byte comes first.
TEST_F(Disassemble, ReadsTheWordLowByteFirst) {
  image->write_byte(0x20, 0x05);
  image->write_byte(0x21, 0x1A);
  morvak16_class.write_word(*image, 0x22, 0x0008);
  morvak16_class.write_word(*image, 0x24, 0x0001);
  int result = -1;
  EXPECT_EQ(run(0x20, &morvak16_class, &result), "XOR\tR1, 0x5");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(run(0x22, &morvak16_class, &result), "CRET\r\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(run(0x24, &morvak16_class, &result), SENTINEL) << "undefined word";
  EXPECT_EQ(result, 1);
  EXPECT_EQ(run(0x22, &morvak16_class, &result, 3), "CR");
}

// Three kinds of absent word: a word with only its low byte written, an address never written, and
// an address near the top of the 32-bit range.
TEST_F(Disassemble, AbsentWordWritesNothingAndTakesOneWord) {
  image->write_byte(0x40, 0x12);  // only the low byte of the word at 0x40
  int result = -1;
  EXPECT_EQ(run(0x40, &morvak16_class, &result), SENTINEL);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(run(0x1000, &morvak16_class, &result), SENTINEL);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(run(0xFFFFFFFE, &morvak16_class, &result), SENTINEL) << "no block at that base";
  EXPECT_EQ(result, 1);
}

// A copy of the class with no find_instruction is refused with result 0, and so is a null class.
// With size 12 the message keeps its first 11 characters.
TEST_F(Disassemble, ClassWithoutInstructionSetIsUnsupported) {
  morvak16_class.write_word(*image, 0, 0x0000);
  processor_class bare = morvak16_class;
  bare.name = "bare";
  bare.find_instruction = nullptr;
  int result = -1;
  EXPECT_EQ(run(0, &bare, &result), "unsupported processor class");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(run(0, nullptr, &result), "unsupported processor class");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(run(0, &bare, &result, 12), "unsupported");
}

// The copy has a different address, so it is accepted only through the name comparison in
// is_morvak16.
TEST_F(Disassemble, CopyOfTheMorvak16ClassDecodes) {
  morvak16_class.write_word(*image, 0, 0xF745);
  const processor_class copy = morvak16_class;
  int result = -1;
  EXPECT_EQ(run(0, &copy, &result), "ST\t[R5], R0");
  EXPECT_EQ(result, 1);
}

// Renaming the class while keeping find_instruction fails the class check; the regex expects the
// source file name, a line number and the word assertion.
TEST_F(Disassemble, OtherClassWithInstructionSetStopsTheProcess) {
  processor_class other = morvak16_class;
  other.name = "other";
  char buffer[32];
  EXPECT_DEATH(disassemble(*image, 0, &other, buffer, sizeof buffer), "disassembler\\.cpp:[0-9]+: .*assertion");
}

}  // namespace
}  // namespace m16
