/*
 * Checks parseCommandLine and checkCommandLine through small wrappers that put a program name in
 * front, so each case lists only the arguments after it. parseCommandLine writes the global
 * settings as a side effect, so every test reads the fields right after its own call. The tables
 * work through two things by example. One is how the optional positions turn into bankedRam,
 * breakCell, pcHighMask and the bank counts. The other is which message checkCommandLine gives for
 * each bad line.
 */
#include "server/startup/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/startup/server_settings.h"

namespace icdserver {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Compared byte for byte with all that was captured from standard error, so the text and its
// newline must match exactly.
constexpr const char* BANKS_WARNING = "Command parse Faile ,BANKs need be  decimal.\n";

// argv[0] is the program, so a name goes in front; the vector keeps every pointer alive during the
// call.
int parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "icdserver");
  return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(ParseCommandLine, ReadsTheFiveRequiredArgumentsAndKeepsTheDefaults) {
  ASSERT_EQ(parse({"5000", "5001", "/work/project", "/work/project/main.cof", "4096"}), 0);
  EXPECT_EQ(settings.requestPort, 5000);
  EXPECT_EQ(settings.eventPort, 5001);
  EXPECT_EQ(settings.sourceDir, "/work/project");
  EXPECT_EQ(settings.objectPath, "/work/project/main.cof");
  EXPECT_EQ(settings.programMemorySize, 4096);
  EXPECT_EQ(settings.breakCell, 0x7E);
  EXPECT_EQ(settings.pcHighMask, 0x1F);
  EXPECT_FALSE(settings.bankedRam);
  EXPECT_EQ(settings.ramBankCount, 2);
  EXPECT_EQ(settings.sfrBankCount, 1);
}

TEST(ParseCommandLine, FailsWithFewerThanFiveArgumentsAfterResettingEverything) {
  // Eleven arguments first move every optional field off its default, so the checks below can see
  // that the short line put them back.
  ASSERT_EQ(parse({"1", "2", "d", "o", "8", "02", "4", "3", "1", "1", "1"}), 0);
  // Four arguments is one short of five: the result is -1, yet the fields are already reset.
  EXPECT_EQ(parse({"1", "2", "d", "o"}), -1);
  EXPECT_EQ(settings.breakCell, 0x7E);
  EXPECT_FALSE(settings.bankedRam);
  EXPECT_EQ(settings.ramBankCount, 2);
  EXPECT_EQ(parse({}), -1);
}

struct OptionCase {
  std::vector<const char*> optional;  ///< positions 6 and on
  bool bankedRam;
  int breakCell;
  int pcHighMask;
  long ramBanks;
  long sfrBanks;
  // True when the case must print the bank warning on standard error; false means nothing at all
  // there.
  bool warned;
};

TEST(ParseCommandLine, DerivesTheCoreSettingsFromTheOptionalArguments) {
  // Only the exact text "02" sets bankedRam, and "2" or "001" do not. "01" and "02" both give
  // breakCell 0x6E, and HIGH_BREAK_CELL "1" gives 0x16E. PC14 "1" widens the mask to 0x3F, and
  // PC15 "1" widens it to 0x7F whatever PC14 is. " 1", "1 " and "yes" count as unset. A bank count
  // keeps its leading digits ("3x" gives 3) or becomes 0 ("two", ""), and either way it warns.
  const OptionCase cases[] = {
      {{"01"}, false, 0x6E, 0x1F, 2, 1, false},
      {{"02"}, true, 0x6E, 0x1F, 2, 1, false},
      {{"2"}, false, 0x7E, 0x1F, 2, 1, false},
      {{"001"}, false, 0x7E, 0x1F, 2, 1, false},
      {{"02", "4", "2", "1"}, true, 0x16E, 0x1F, 4, 2, false},
      {{"00", "2", "1", "1"}, false, 0x16E, 0x1F, 2, 1, false},
      {{"00", "2", "1", "0", "1"}, false, 0x7E, 0x3F, 2, 1, false},
      {{"00", "2", "1", "0", "1", "1"}, false, 0x7E, 0x7F, 2, 1, false},
      {{"00", "2", "1", "0", "0", "1"}, false, 0x7E, 0x7F, 2, 1, false},
      {{"00", "2", "1", " 1", "1 ", "yes"}, false, 0x7E, 0x1F, 2, 1, false},
      {{"00", "3x"}, false, 0x7E, 0x1F, 3, 1, true},
      {{"00", "2", ""}, false, 0x7E, 0x1F, 2, 0, true},
      {{"00", "two"}, false, 0x7E, 0x1F, 0, 1, true},
  };
  for (const OptionCase& c : cases) {
    // The five required positions stay fixed so each case varies only positions 6 and on.
    std::vector<const char*> arguments = {"5000", "5001", "dir", "obj", "8192"};
    arguments.insert(arguments.end(), c.optional.begin(), c.optional.end());
    // Captured per case so that a warning is matched to the case that printed it.
    CaptureStderr();
    ASSERT_EQ(parse(arguments), 0);
    const std::string warning = GetCapturedStderr();
    const std::string label = ::testing::PrintToString(c.optional);
    EXPECT_EQ(settings.bankedRam, c.bankedRam) << label;
    EXPECT_EQ(settings.breakCell, c.breakCell) << label;
    EXPECT_EQ(settings.pcHighMask, c.pcHighMask) << label;
    EXPECT_EQ(settings.ramBankCount, c.ramBanks) << label;
    EXPECT_EQ(settings.sfrBankCount, c.sfrBanks) << label;
    EXPECT_EQ(warning, c.warned ? BANKS_WARNING : "") << label;
  }
}

TEST(ParseCommandLine, ConvertsNumbersByTheirLeadingDigits) {
  // Numbers come from their leading digits: "abc" gives 0, and a PROGRAM_WORDS beyond an int stops
  // at 2147483647. The call still returns 0, because refusing these is left to checkCommandLine.
  ASSERT_EQ(parse({"abc", "70000", "d", "o", "99999999999999"}), 0);
  EXPECT_EQ(settings.requestPort, 0);
  EXPECT_EQ(settings.eventPort, 70000);  // taken modulo 65536 when listening
  EXPECT_EQ(settings.programMemorySize, 2147483647);
}

std::string check(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "icdserver");
  return checkCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CheckCommandLine, NamesTheFirstArgumentThatCannotWork) {
  struct CheckCase {
    std::vector<const char*> arguments;
    const char* problem;
  };
  // A missing-arguments message names exactly the absent positions. Leading zeros are accepted,
  // and ports are compared by value, so "05000" equals "5000". Signs, spaces, letters, empty text
  // and values past 65535 or past an int are refused. Optional positions are not checked, so "x"
  // as RAM_BANKS passes.
  const CheckCase cases[] = {
      {{"5000", "5001", "dir", "obj", "4096"}, ""},
      {{"1", "65535", "dir", "obj", "1", "02", "x"}, ""},
      {{"05000", "5001", "dir", "obj", "008192"}, ""},
      {{}, "missing REQUEST_PORT EVENT_PORT SOURCE_DIR OBJECT_FILE PROGRAM_WORDS"},
      {{"5000", "5001", "dir"}, "missing OBJECT_FILE PROGRAM_WORDS"},
      {{"abc", "def", "src", "obj", "1000"}, "invalid REQUEST_PORT 'abc': expected a port number from 1 to 65535"},
      {{"5000", "0", "src", "obj", "1000"}, "invalid EVENT_PORT '0': expected a port number from 1 to 65535"},
      {{"5000", "65536", "src", "obj", "1000"}, "invalid EVENT_PORT '65536': expected a port number from 1 to 65535"},
      {{"5000x", "5001", "src", "obj", "1000"}, "invalid REQUEST_PORT '5000x': expected a port number from 1 to 65535"},
      {{"-5000", "5001", "src", "obj", "1000"}, "invalid REQUEST_PORT '-5000': expected a port number from 1 to 65535"},
      {{" 5000", "5001", "src", "obj", "1000"}, "invalid REQUEST_PORT ' 5000': expected a port number from 1 to 65535"},
      {{"", "5001", "src", "obj", "1000"}, "invalid REQUEST_PORT '': expected a port number from 1 to 65535"},
      {{"99999999999999999999", "5001", "src", "obj", "1000"},
       "invalid REQUEST_PORT '99999999999999999999': expected a port number from 1 to 65535"},
      // 2^32 + 5000: a 32-bit long (Windows) must not wrap it to 5000.
      {{"4294972296", "5001", "src", "obj", "1000"},
       "invalid REQUEST_PORT '4294972296': expected a port number from 1 to 65535"},
      {{"5000", "5000", "src", "obj", "1000"},
       "REQUEST_PORT and EVENT_PORT are both 5000: the two channels need two ports"},
      {{"5000", "05000", "src", "obj", "1000"},
       "REQUEST_PORT and EVENT_PORT are both 5000: the two channels need two ports"},
      {{"5000", "5001", "src", "obj", "0"}, "invalid PROGRAM_WORDS '0': expected a positive number of words"},
      {{"5000", "5001", "src", "obj", "4k"}, "invalid PROGRAM_WORDS '4k': expected a positive number of words"},
      {{"5000", "5001", "src", "obj", "-8"}, "invalid PROGRAM_WORDS '-8': expected a positive number of words"},
      {{"5000", "5001", "src", "obj", "99999999999"},
       "invalid PROGRAM_WORDS '99999999999': expected a positive number of words"},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(check(c.arguments), c.problem) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace icdserver
