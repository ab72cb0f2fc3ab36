// The instruction classes against the disassembler's text of every word.
#include "server/session/instruction_classes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "objlib/disassembler.h"

namespace icdserver {
namespace {

using C = InstructionClass;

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
    const C cls = classOf(w);
    SCOPED_TRACE(::testing::Message() << std::hex << "word 0x" << w << " " << t.mnemonic << " " << t.firstOperand);
    EXPECT_EQ(cls == C::PageSelect, t.mnemonic == "MOVP");
    EXPECT_EQ(cls == C::Call, t.mnemonic == "CALL");
    EXPECT_EQ(cls == C::Jump, t.mnemonic == "JMP");
    EXPECT_EQ(cls == C::Return, RETURNS.count(t.mnemonic) == 1);
    EXPECT_EQ(cls == C::Skip, SKIPS.count(t.mnemonic) == 1);
    if (!t.mnemonic.empty()) {  // undefined words have no text to compare with
      EXPECT_EQ(cls == C::PcWrite, WRITES_FIRST_OPERAND.count(t.mnemonic) == 1 && t.firstOperand == "0x2");
    }
  }
}

TEST(InstructionClasses, ASkipThatWritesTheProgramCounterIsASkip) {
  EXPECT_EQ(classOf(0x0902), C::Skip);     // DECJZ 0x2
  EXPECT_EQ(classOf(0x0B02), C::PcWrite);  // INC 0x2
  EXPECT_EQ(classOf(0x0A02), C::Plain);    // INCR 0x2: the result goes to a register
  EXPECT_EQ(classOf(0x1FFFF), C::Plain);   // only the low 16 bits count: NOPZ
  EXPECT_EQ(pageOf(0xE0A5), 0xA);
  EXPECT_EQ(targetOf(0xD123), 0x123);
}

}  // namespace
}  // namespace icdserver
