// The core against the semantics table of sim/README.md: every example there
// is run, and together they must reach every operation the decoder knows.
// The decoder against the disassembler: the same mnemonic for every word.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "objlib/disassembler.h"
#include "sim/machine.h"

namespace icdsim {
namespace {

struct Example {
  std::string text;
  uint16_t word = 0;
  std::vector<std::pair<std::string, long>> before;
  std::vector<std::pair<std::string, long>> after;
};

/// The backquoted examples ("WORD: BEFORE -> AFTER") of the README's
/// section on instruction semantics.
std::vector<Example> readmeExamples() {
  std::ifstream in(SIM_README);
  std::string line;
  bool inSection = false;
  std::vector<Example> examples;
  const std::regex quoted("`([0-9A-F]{4}):([^`]*)->([^`]*)`");
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      inSection = line == "## Instruction semantics";
      continue;
    }
    if (!inSection || line.rfind("|", 0) != 0) {
      continue;
    }
    for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it) {
      Example e;
      e.text = (*it)[0];
      e.word = static_cast<uint16_t>(std::stoul((*it)[1], nullptr, 16));
      for (int side = 2; side <= 3; ++side) {
        std::istringstream items((*it)[side]);
        std::string item;
        while (items >> item) {
          const size_t eq = item.find('=');
          EXPECT_NE(eq, std::string::npos) << e.text;
          if (eq == std::string::npos) continue;
          const std::string value = item.substr(eq + 1);
          const long number = value == "banked" ? 1 : std::stol(value, nullptr, 0);
          (side == 2 ? e.before : e.after).emplace_back(item.substr(0, eq), number);
        }
      }
      examples.push_back(std::move(e));
    }
  }
  return examples;
}

/// The cell a key names: "R3", "[0x20]", "PSW", "PCH", "BSR"; null otherwise.
uint8_t* cellOf(Machine& m, const std::string& key) {
  if (key.size() == 2 && key[0] == 'R' && key[1] >= '0' && key[1] <= '7') return &m.r[key[1] - '0'];
  if (key.size() > 2 && key.front() == '[' && key.back() == ']') {
    return &m.data[std::stoul(key.substr(1, key.size() - 2), nullptr, 0) & 0xFFFF];
  }
  if (key == "PSW") return &m.data[PSW_ADDRESS];
  if (key == "PCH") return &m.data[PCH_ADDRESS];
  if (key == "BSR") return &m.data[BSR_ADDRESS];
  return nullptr;
}

uint8_t flagMask(const std::string& key) { return key == "C" ? FLAG_C : key == "Z" ? FLAG_Z : 0; }

TEST(CoreSemantics, EveryExampleOfTheReadmeTable) {
  const std::vector<Example> examples = readmeExamples();
  ASSERT_GT(examples.size(), 80u) << "the table in " << SIM_README << " was not found";
  std::set<uint8_t> reached;
  for (const Example& e : examples) {
    SCOPED_TRACE(e.text);
    Layout layout;
    uint32_t start = 0x100;
    for (const auto& [key, value] : e.before) {
      if (key == "layout") layout.banked = value == 1;
      if (key == "pcbits") layout.pcHighMask = static_cast<uint8_t>((1 << (value - 8)) - 1);
      if (key == "PC") start = static_cast<uint32_t>(value);
    }
    Machine m(layout);
    m.pc = static_cast<uint16_t>(start);
    m.setWord(start, e.word);
    for (const auto& [key, value] : e.before) {
      if (uint8_t* cell = cellOf(m, key)) {
        *cell = static_cast<uint8_t>(value);
      } else if (const uint8_t flag = flagMask(key)) {
        m.data[PSW_ADDRESS] = static_cast<uint8_t>(value ? m.data[PSW_ADDRESS] | flag : m.data[PSW_ADDRESS] & ~flag);
      } else if (key == "push") {
        m.stack[m.sp++] = static_cast<uint16_t>(value);
      } else {
        ASSERT_TRUE(key == "layout" || key == "pcbits" || key == "PC") << "unknown key " << key;
      }
    }
    reached.insert(m.decoded[start].op);
    step(m);
    bool pcGiven = false;
    for (const auto& [key, value] : e.after) {
      if (const uint8_t* cell = cellOf(m, key)) {
        EXPECT_EQ(*cell, value) << key;
      } else if (const uint8_t flag = flagMask(key)) {
        EXPECT_EQ((m.data[PSW_ADDRESS] & flag) != 0, value != 0) << key;
      } else if (key == "PC") {
        EXPECT_EQ(m.pc, value);
        pcGiven = true;
      } else if (key == "top") {
        EXPECT_EQ(m.stack[(m.sp + STACK_DEPTH - 1) % STACK_DEPTH], value);
      } else {
        ADD_FAILURE() << "unknown key " << key;
      }
    }
    if (!pcGiven) {
      EXPECT_EQ(m.pc, (start + 1) & layout.pcMask());
    }
  }
  std::set<uint8_t> all;
  for (uint32_t w = 0; w < 0x10000; ++w) {
    all.insert(decode(static_cast<uint16_t>(w), Layout{}).op);
  }
  for (uint8_t op : all) {
    EXPECT_TRUE(reached.count(op)) << "no example of an operation " << opName(op);
  }
}

TEST(CoreDecode, SameMnemonicAsTheDisassemblerForEveryWord) {
  // Words the disassembler prints but that do nothing here.
  const std::set<std::string> idle = {"NOP", "NOPZ", "IDLE", "CWDT"};
  for (uint32_t w = 0; w < 0x10000; ++w) {
    char text[64] = "";
    m16::decode_instruction(w, text, sizeof text);
    const std::string mnemonic(text, std::strcspn(text, "\t\r\n"));
    const Decoded d = decode(static_cast<uint16_t>(w), Layout{});
    if (mnemonic.empty() || idle.count(mnemonic)) {
      EXPECT_STREQ(opName(d.op), "NOP") << std::hex << w;
    } else if (mnemonic == "IRET") {
      EXPECT_STREQ(opName(d.op), "CRET") << std::hex << w;
    } else {
      EXPECT_EQ(opName(d.op), mnemonic) << std::hex << w;
    }
  }
}

// A small program: a loop that calls a routine counting in RAM, run to a
// break address.
TEST(CoreRun, StopsRightAfterExecutingTheInstructionAtTheBreakAddress) {
  Machine m;
  const uint16_t program[] = {
      0x9905,  // 0: MOV R1, #5
      0xD006,  // 1: CALL 6
      0x0B90,  // 2: INC 0x90
      0xFF59,  // 3: DECJZ R1
      0xC001,  // 4: JMP 1
      0xC008,  // 5: JMP 8
      0x0B80,  // 6: INC 0x80
      0x0008,  // 7: CRET
      0xC008,  // 8: JMP 8, the end
  };
  for (uint32_t i = 0; i < std::size(program); ++i) m.setWord(i, program[i]);
  const RunResult toEnd = run(m, 1000, 8);
  EXPECT_EQ(toEnd.end, RunEnd::Break);
  EXPECT_EQ(m.pc, 8);
  EXPECT_EQ(m.data[0x80], 5);
  EXPECT_EQ(m.data[0x90], 5);
  EXPECT_EQ(m.r[1], 0);
  // From the break address the run executes it once more.
  EXPECT_EQ(run(m, 1000, 8).executed, 1u);
  // A run to a call stops in the routine, a run to a return behind the call,
  // a run to a skip on one of the two words after it.
  m.pc = 0;
  EXPECT_EQ(run(m, 1000, 1).end, RunEnd::Break);
  EXPECT_EQ(m.pc, 6);
  EXPECT_EQ(run(m, 1000, 7).end, RunEnd::Break);
  EXPECT_EQ(m.pc, 2);
  EXPECT_EQ(run(m, 1000, 3).end, RunEnd::Break);
  EXPECT_EQ(m.pc, 4);
  EXPECT_EQ(run(m, 10, NO_BREAK).end, RunEnd::Budget);
}

}  // namespace
}  // namespace icdsim
