// The instruction classes against the disassembler's text of every word.
#include "objlib/instruction_classes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "objlib/disassembler.h"

namespace m16::isa {
namespace {

using C = flow_class;

struct Text {
  std::string mnemonic;
  std::string firstOperand;
};

Text textOf(uint32_t w) {
  char buffer[64] = "";
  m16::decode_instruction(w, buffer, sizeof buffer);
  const std::string text = buffer;
  const size_t tab = text.find('\t');
  Text t;
  t.mnemonic = text.substr(0, text.find_first_of("\t\r"));
  if (tab != std::string::npos) {
    const std::string operands = text.substr(tab + 1);
    t.firstOperand = operands.substr(0, operands.find(','));
  }
  return t;
}

const std::set<std::string> SKIPS = {"DECRJZ", "DECJZ", "INCRJZ", "INCJZ", "JNB", "JB"};
const std::set<std::string> RETURNS = {"CRET", "IRET", "RRET"};
/// The instructions that store their result in a data address given first.
const std::set<std::string> WRITES_FIRST_OPERAND = {"CLR", "CPL", "DEC", "INC", "MOV", "RRC", "RLC",
                                                    "SWAP", "SET", "XOR", "ADD", "AND", "ORL", "SUB"};

TEST(InstructionClasses, AgreeWithTheDisassemblerOnEveryWord) {
  for (uint32_t w = 0; w < 0x10000; ++w) {
    const Text t = textOf(w);
    const C cls = flow_class_of(w);
    SCOPED_TRACE(::testing::Message() << std::hex << "word 0x" << w << " " << t.mnemonic << " " << t.firstOperand);
    EXPECT_EQ(cls == C::page_select, t.mnemonic == "MOVP");
    EXPECT_EQ(cls == C::call, t.mnemonic == "CALL");
    EXPECT_EQ(cls == C::jump, t.mnemonic == "JMP");
    EXPECT_EQ(cls == C::ret, RETURNS.count(t.mnemonic) == 1);
    EXPECT_EQ(cls == C::skip, SKIPS.count(t.mnemonic) == 1);
    if (!t.mnemonic.empty()) {  // undefined words have no text to compare with
      EXPECT_EQ(cls == C::pc_write, WRITES_FIRST_OPERAND.count(t.mnemonic) == 1 && t.firstOperand == "0x2");
    }
  }
}

TEST(InstructionClasses, ASkipThatWritesTheProgramCounterIsASkip) {
  EXPECT_EQ(flow_class_of(0x0902), C::skip);     // DECJZ 0x2
  EXPECT_EQ(flow_class_of(0x0B02), C::pc_write);  // INC 0x2
  EXPECT_EQ(flow_class_of(0x0A02), C::plain);    // INCR 0x2: the result goes to a register
  EXPECT_EQ(flow_class_of(0x1FFFF), C::plain);   // only the low 16 bits count: NOPZ
  EXPECT_EQ(page_of(0xE0A5), 0xA);
  EXPECT_EQ(target_of(0xD123), 0x123);
}

TEST(InstructionClasses, TheWordsThatWriteTheProgramCounter) {
  EXPECT_TRUE(writes_pc(0x0B02));   // INC 0x2
  EXPECT_TRUE(writes_pc(0x5102));   // MOV 0x2, R0
  EXPECT_TRUE(writes_pc(0x0902));   // DECJZ 0x2: jumps instead of skipping
  EXPECT_TRUE(writes_pc(0x0D02));   // INCJZ 0x2
  EXPECT_FALSE(writes_pc(0x0802));  // DECRJZ 0x2: the result goes to R0
  EXPECT_FALSE(writes_pc(0x7002));  // JNB 0x2, 0: reads only
  EXPECT_FALSE(writes_pc(0x0B03));  // INC 0x3
}

}  // namespace
}  // namespace m16::isa
