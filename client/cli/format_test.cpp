/*
 * Checks, by exact strings, what icdclient prints: events in words, stop descriptions, memory and
 * register tables, and watched variables. Further tests cover parent directories and the option
 * parser's acceptance and error texts. The arguments built for the server and simulator from
 * Options are checked too. Each test builds its input values directly and compares the whole
 * output.
 */
#include "client/cli/format.h"

#include <gtest/gtest.h>

#include "client/cli/options.h"
#include "client/cli/source_files.h"

namespace icdclient {
namespace {

TEST(Format, EventsInWords) {
  EXPECT_EQ(describeEvent(parseEvent("suspended$breakpoint$5.0$main.c$12\n")),
            "stopped at main.c:12 (breakpoint)");
  // The server's reason "client" is shown as "halted".
  EXPECT_EQ(describeEvent(parseEvent("suspended$client$3.3$lib.c$7\n")), "stopped at lib.c:7 (halted)");
  EXPECT_EQ(describeEvent(parseEvent("run$client\n")), "running");
  // The kind word "stoped", spelled as the server sends it, with reason unexpected, is the session
  // ending after an error.
  EXPECT_EQ(describeEvent(parseEvent("stoped$unexpected\n")), "the debug server ended the session after an error");
  EXPECT_EQ(describeEvent(parseEvent("what\x01\n")), "unrecognised event: 'what\\x01\\n'");
  // What the server names is shown without control bytes of any kind.
  EXPECT_EQ(describeEvent(parseEvent("suspended$client$5.0$\x1b[2J\xc2\x9b" "1m.c$3\n")),
            "stopped at \\x1b[2J\\xc2\\x9b1m.c:3 (halted)");
  // Bytes that are not valid UTF-8 are escaped byte by byte as well.
  EXPECT_EQ(describeEvent(parseEvent("what\x9b\xff\n")), "unrecognised event: 'what\\x9b\\xff\\n'");
}

TEST(Format, StopsSayWhyWhereAndWhat) {
  Stop stop;
  stop.event = parseEvent("suspended$breakpoint$5.0$main.c$22\n");
  stop.cause = StopCause::Breakpoint;
  stop.breakpoint = Breakpoint{true, SourceLine{"main.c", 21}, 9, 9, false};
  stop.pc = 0x0a;
  stop.instruction = "CRET";
  EXPECT_EQ(describeStop(stop),
            (std::vector<std::string>{"breakpoint at main.c:21 hit; the ICD stops after the line's first instruction",
                                      "stopped at main.c:22 (breakpoint), pc 0x000a: CRET"}));
  stop.breakpoint.exact = true;
  EXPECT_EQ(describeStop(stop).front(), "breakpoint at main.c:21 hit");
  // Without a source line the breakpoint is named by its address, 8 shown as 0x0008.
  stop.breakpoint = Breakpoint{true, SourceLine{}, 8, 8, false};
  EXPECT_EQ(describeStop(stop).front(), "breakpoint at 0x0008 hit; the ICD stops after the instruction there");
  stop.cause = StopCause::ResetVector;
  // A reset-vector stop gives a single line: no breakpoint line, and with pc empty, no ", pc ..."
  // part.
  stop.pc.reset();
  EXPECT_EQ(describeStop(stop),
            (std::vector<std::string>{"stopped at main.c:22 (reset vector; the ICD's break cell is 0)"}));
  stop.cause = StopCause::Other;
  // A stop of cause Other, which nothing asked for, shows only the server's reason.
  EXPECT_EQ(describeStop(stop), (std::vector<std::string>{"stopped at main.c:22 (breakpoint)"}))
      << "a stop nobody asked for: the server's reason";
  EXPECT_EQ(describeSupply(3.3), "supply 3.3 V");
}

TEST(Format, MemoryRowsFollowTheAddresses) {
  std::vector<MemoryCell> cells;
  // Values are the low nibble of each address: 0x0e, 0x0f, 0x00, 0x01. The cell at 0x180 holds
  // 0x12c and prints three digits, since valueDigits is a minimum.
  for (uint32_t a = 0x7e; a < 0x82; ++a) {
    cells.push_back({a, a & 0xF});
  }
  cells.push_back({0x180, 0x12c});
  EXPECT_EQ(memoryTable(cells, 3, 4, 2),
            (std::vector<std::string>{"0x007e:  0x0e 0x0f 0x00", "0x0081:  0x01", "0x0180:  0x12c"}));
  EXPECT_TRUE(memoryTable({}, 16, 4, 2).empty());
}

TEST(Format, RegistersAndVariables) {
  Registers regs;
  regs.pc = 0x1a4;
  // A default Registers is not full, so only pc is listed.
  EXPECT_EQ(registerTable(regs), (std::vector<std::string>{"pc   0x01a4   420"}));
  regs.full = true;
  regs.r[7] = 0xff;
  const std::vector<std::string> all = registerTable(regs);
  // Eleven lines: pc, r0..r7, psw and pch, which puts r7 at index 8.
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all[8], "r7   0xff     255");
  EXPECT_EQ(describeVariable(WatchedVariable{true, "counter", 0x20, 300}), "counter = 300 (0x2c) at 0x0020");
  EXPECT_EQ(describeVariable(WatchedVariable{true, "x\x1b[8m", 0x20, 1}), "x\\x1b[8m = 1 (0x01) at 0x0020");
}

TEST(Format, ParentDirectories) {
  // A trailing slash is ignored, a bare name's parent is ".", and the root stays "/".
  EXPECT_EQ(parentDirectory("demo/src"), "demo");
  EXPECT_EQ(parentDirectory("demo/src/"), "demo");
  EXPECT_EQ(parentDirectory("src"), ".");
  EXPECT_EQ(parentDirectory("/src"), "/");
}

struct OptionsCase {
  std::vector<const char*> argv;
  const char* error;  // nullptr: accepted
};

class OptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, AcceptsOrExplains) {
  // The program name is put first, as a real argv has it; an expected error need only be contained
  // in the message.
  std::vector<const char*> argv = {"icdclient"};
  argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
  Options options;
  std::string error;
  const bool ok = parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
  if (GetParam().error == nullptr) {
    EXPECT_TRUE(ok) << error;
  } else {
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsTable,
    ::testing::Values(OptionsCase{{"--request-port", "5000", "--event-port", "5001"}, nullptr},
                      OptionsCase{{"--launch", "a.cof", "src", "--sim", "--core", "02", "--pc15"}, nullptr},
                      OptionsCase{{"--help"}, nullptr}, OptionsCase{{}, "give the server's ports"},
                      OptionsCase{{"--request-port", "5000"}, "both"},
                      OptionsCase{{"--request-port", "0", "--event-port", "1"}, "port from 1 to 65535"},
                      OptionsCase{{"--launch", "a.cof"}, "needs 2 values"},
                      OptionsCase{{"--launch", "a", "b", "--event-port", "1"}, "not both"},
                      OptionsCase{{"--sim", "--request-port", "1", "--event-port", "2"}, "go with --launch"},
                      OptionsCase{{"--launch", "a", "b", "--core", "03"}, "01 or 02"},
                      OptionsCase{{"--launch", "a", "b", "--ram-banks", "33"}, "0 to 32"},
                      OptionsCase{{"--launch", "a", "b", "--timeout", "0"}, "whole seconds"},
                      OptionsCase{{"--launch", "a", "b", "--bogus"}, "unknown option '--bogus'"},
                      OptionsCase{{"--launch", "a", "b", "extra"}, "unexpected argument 'extra'"}));

// The server's list runs to the last layout position set: with no core options it ends at the
// default 8192 words, setting ramBanks adds "00" and "4", and pc15 extends it by four more.
// simArguments names only what is set.
TEST(Options, ServerArgumentsRunToTheLastLayoutPositionGiven) {
  Options o;
  o.object = "demo.cof";
  o.sourceDir = "src";
  EXPECT_EQ(serverArguments(o, 5000, 5001),
            (std::vector<std::string>{"5000", "5001", "src", "demo.cof", "8192"}));
  o.core.ramBanks = "4";
  EXPECT_EQ(serverArguments(o, 1, 2), (std::vector<std::string>{"1", "2", "src", "demo.cof", "8192", "00", "4"}));
  o.core.pc15 = true;
  EXPECT_EQ(serverArguments(o, 1, 2),
            (std::vector<std::string>{"1", "2", "src", "demo.cof", "8192", "00", "4", "1", "0", "0", "1"}));
  EXPECT_EQ(simArguments(o), (std::vector<std::string>{"--object", "demo.cof", "--program-words", "8192", "--ram-banks", "4", "--pc15"}));
}

}  // namespace
}  // namespace icdclient
