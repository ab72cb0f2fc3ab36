#include "server/startup/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/startup/server_settings.h"

namespace icdserver {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr const char* BANKS_WARNING = "Command parse Faile ,BANKs need be  decimal.\n";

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
  ASSERT_EQ(parse({"1", "2", "d", "o", "8", "02", "4", "3", "1", "1", "1"}), 0);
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
  bool warned;
};

TEST(ParseCommandLine, DerivesTheCoreSettingsFromTheOptionalArguments) {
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
    std::vector<const char*> arguments = {"5000", "5001", "dir", "obj", "8192"};
    arguments.insert(arguments.end(), c.optional.begin(), c.optional.end());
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
  ASSERT_EQ(parse({"abc", "70000", "d", "o", "99999999999999"}), 0);
  EXPECT_EQ(settings.requestPort, 0);
  EXPECT_EQ(settings.eventPort, 70000);  // taken modulo 65536 when listening
  EXPECT_EQ(settings.programMemorySize, 2147483647);
}

}  // namespace
}  // namespace icdserver
