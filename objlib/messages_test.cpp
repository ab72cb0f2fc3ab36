/*
 * Checks bounded formatting and the reports: cutting to the buffer, the 511-character message
 * limit, the counters, the default output streams, a custom sink, and that error and unreadable
 * reports end through library_exit. With a scoped_exit_trap in scope, the tests catch
 * library_exit_error and read its status instead of the process ending.
 */
#include "objlib/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objlib/exit_trap.h"

namespace m16 {
namespace {

TEST(FormatBounded, CutsToBufferAndReturnsWholeLength) {
  char buffer[8];
  // The 8-byte buffer takes 7 characters and the NUL, while the returned length is that of the
  // whole 10-character text.
  EXPECT_EQ(format_bounded(buffer, sizeof buffer, "%s", "abcdefghij"), 10);
  EXPECT_STREQ(buffer, "abcdefg");

  EXPECT_EQ(format_bounded(buffer, sizeof buffer, "%d", 1234567), 7);
  EXPECT_STREQ(buffer, "1234567");

  char untouched[4] = {'x', 'y', 'z', '\0'};
  // Size 0 writes nothing, yet the length 3 is still returned.
  EXPECT_EQ(format_bounded(untouched, 0, "%s", "abc"), 3);
  EXPECT_STREQ(untouched, "xyz");

  // Size 1 leaves room for the NUL only.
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
  // The 600 characters are cut to MESSAGE_MAX, which is 511.
  EXPECT_EQ(out, "error: " + std::string(511, 'x') + "\n");
  EXPECT_EQ(error_count, errors_before + 1);
}

TEST(Reports, WarningPrintsAndReturns) {
  const uint32_t warnings_before = warning_count;
  testing::internal::CaptureStdout();
  // %#04lx gives 0xfff0: the width 4 is less than the length of the text, so no padding is added.
  report_warning("unknown processor type (%#04lx) in \"%s\"", 0xfff0L, "a.o");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: unknown processor type (0xfff0) in \"a.o\"\n");
  EXPECT_EQ(warning_count, warnings_before + 1);
}

// A sink sees every report instead of the default output, and the reports
// that end the process still end it afterwards.
struct sink_record {
  report_kind kind;
  std::string message;
};
// A sink is a plain function pointer with no context, so the records go into this global.
std::vector<sink_record> sunk;
void record_report(report_kind kind, const char* message) { sunk.push_back({kind, message}); }

TEST(Reports, ASinkTakesEveryReportInsteadOfTheDefaultOutput) {
  struct report_case {
    void (*raise)();
    report_kind kind;
    const char* message;
    bool ends_process;
  };
  // A null message means the expected text is built in the loop: the 600-character path and its
  // reason, uncut.
  const report_case cases[] = {
      {[] { report_error("bad %s", "magic"); }, report_kind::error, "bad magic", true},
      {[] { report_warning("odd %d", 3); }, report_kind::warning, "odd 3", false},
      {[] { report_unreadable(std::string(600, 'p'), "No such file or directory"); }, report_kind::unreadable,
       nullptr, true},
  };
  scoped_exit_trap trap;
  const report_sink previous = set_report_sink(record_report);
  for (const report_case& c : cases) {
    // Clearing for each case lets the size check count only that case's reports.
    sunk.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ended = false;
    try {
      c.raise();
    } catch (const library_exit_error& e) {
      ended = e.status == 1;
    }
    // Both streams stay empty, so the sink replaces the default output instead of adding to it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(sunk.size(), 1u);
    EXPECT_EQ(sunk[0].kind, c.kind);
    const std::string expected =
        c.message != nullptr ? c.message : std::string(600, 'p') + ": No such file or directory";
    EXPECT_EQ(sunk[0].message, expected) << "an unreadable path is never cut";
    EXPECT_EQ(ended, c.ends_process);
  }
  // Restores the previous sink; the returned value proves that record_report was the one
  // installed.
  EXPECT_EQ(set_report_sink(previous), record_report);
}

TEST(Reports, UnreadableFilesGoToStandardErrorByDefault) {
  scoped_exit_trap trap;
  testing::internal::CaptureStderr();
  EXPECT_THROW(report_unreadable("a.cof", "Permission denied"), library_exit_error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "a.cof: Permission denied\n");
}

TEST(ReportsDeathTest, DefaultErrorHandlerEndsProcessWithStatusOne) {
  // No trap is in scope here, so the default handler's std::exit(1) ends the child process.
  EXPECT_EXIT(report_error("bad %d", 7), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace m16
