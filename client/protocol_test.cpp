/*
 * Tests that each command's row can be found again by its letter sum, and that composeCommand
 * either builds the expected line or refuses with a reason. The compose cases run as one
 * parameterized table.
 */
#include "client/protocol.h"

#include <gtest/gtest.h>

namespace icdclient {
namespace {

TEST(Protocol, WordsAreKnownByTheirLetterSum) {
  EXPECT_EQ(letterSum("run"), 341);
  // "stepover" sums to 115+116+101+112+111+118+101+114 = 888, and the '$' ends the run, so the "x"
  // after it adds nothing.
  EXPECT_EQ(letterSum("stepover$x"), 888) << "the sum stops at the first non-letter";
  // 'H' is not a lower-case letter, so the leading run is empty and the sum is 0.
  EXPECT_EQ(letterSum("Halt"), 0);
  // Every row must lead back to its own command through its sum, so no two rows may share a sum.
  for (int i = 0; i < kCommandCount; ++i) {
    const CommandInfo& row = commandTable()[i];
    EXPECT_EQ(commandBySum(row.sum), row.command) << row.word;
  }
  EXPECT_EQ(commandBySum(557), std::nullopt) << "the prefix word's sum is no command";
}

struct ComposeCase {
  Command command;
  std::vector<std::string> fields;
  const char* line;  // nullptr: refused
};

class Compose : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, BuildsTheLineOrRefuses) {
  const ComposeCase& c = GetParam();
  std::string error;
  const std::optional<std::string> line = composeCommand(c.command, c.fields, &error);
  // A refusal must also leave a non-empty reason in error.
  if (c.line == nullptr) {
    EXPECT_EQ(line, std::nullopt);
    EXPECT_FALSE(error.empty());
  } else {
    EXPECT_EQ(line, std::optional<std::string>(c.line)) << error;
  }
}

// The cases cover no fields, two fields, Start's optional second field, too few and too many
// fields, and fields that hold '$', a line end or a zero byte, an empty field, and one byte over
// kMaxFieldLength. std::string("a\0b", 3) keeps the zero byte that a C string would end at.
INSTANTIATE_TEST_SUITE_P(
    Table, Compose,
    ::testing::Values(ComposeCase{Command::Run, {}, "run\n"},
                      ComposeCase{Command::SetBreakpointAtLine, {"main.c", "12"}, "break$main.c$12\n"},
                      ComposeCase{Command::Start, {"5"}, "start$5\n"},
                      ComposeCase{Command::Start, {"3.3", "1"}, "start$3.3$1\n"},
                      ComposeCase{Command::Start, {}, nullptr},
                      ComposeCase{Command::Start, {"5", "1", "2"}, nullptr},
                      ComposeCase{Command::Run, {"x"}, nullptr},
                      ComposeCase{Command::WatchVariable, {"a$b"}, nullptr},
                      ComposeCase{Command::WatchVariable, {"a\nhalt"}, nullptr},
                      ComposeCase{Command::WatchVariable, {std::string("a\0b", 3)}, nullptr},
                      ComposeCase{Command::WatchVariable, {""}, nullptr},
                      ComposeCase{Command::WatchVariable, {std::string(kMaxFieldLength + 1, 'a')}, nullptr},
                      ComposeCase{Command::SetBreakpointAtAddress, {"4096"}, "abreak$4096\n"}));

}  // namespace
}  // namespace icdclient
