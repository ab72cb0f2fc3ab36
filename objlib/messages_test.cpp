#include "objlib/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "objlib/exit_trap.h"

namespace m16 {
namespace {

TEST(FormatBounded, CutsToBufferAndReturnsWholeLength) {
  char buffer[8];
  EXPECT_EQ(format_bounded(buffer, sizeof buffer, "%s", "abcdefghij"), 10);
  EXPECT_STREQ(buffer, "abcdefg");

  EXPECT_EQ(format_bounded(buffer, sizeof buffer, "%d", 1234567), 7);
  EXPECT_STREQ(buffer, "1234567");

  char untouched[4] = {'x', 'y', 'z', '\0'};
  EXPECT_EQ(format_bounded(untouched, 0, "%s", "abc"), 3);
  EXPECT_STREQ(untouched, "xyz");

  EXPECT_EQ(format_bounded(buffer, 1, "%s", "abc"), 3);
  EXPECT_STREQ(buffer, "");
}

TEST(Reports, ErrorPrintsCutMessageAndExitsWithOne) {
  scoped_exit_trap trap;
  const std::string long_text(600, 'x');
  const uint32_t errors_before = error_count;
  testing::internal::CaptureStdout();
  int status = 0;
  try {
    report_error("%s", long_text.c_str());
  } catch (const library_exit_error& e) {
    status = e.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "error: " + std::string(511, 'x') + "\n");
  EXPECT_EQ(error_count, errors_before + 1);
}

TEST(Reports, WarningPrintsAndReturns) {
  const uint32_t warnings_before = warning_count;
  testing::internal::CaptureStdout();
  report_warning("unknown processor type (%#04lx) in \"%s\"", 0xfff0L, "a.o");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: unknown processor type (0xfff0) in \"a.o\"\n");
  EXPECT_EQ(warning_count, warnings_before + 1);
}

TEST(ReportsDeathTest, DefaultErrorHandlerEndsProcessWithStatusOne) {
  EXPECT_EXIT(report_error("bad %d", 7), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace m16
