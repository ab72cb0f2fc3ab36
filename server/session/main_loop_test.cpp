// The main loop over real loopback sockets, with this test as the IDE and the
// ICD test double as the target.
#include "server/session/main_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <future>

#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/icd_operations.h"
#include "server/session/protocol.h"
#include "server/session/reporting.h"
#include "server/startup/server_settings.h"
#include "server/session/test_command_words.h"
#include "tests/support/linked_session.h"

namespace icdserver {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using testing::fakeIcd;
using testing::fakeIcdCalls;
using testing::ProcessExit;

using testing::wordOf;

// Each test runs against linked loopback channels and the ICD test double, with fresh debug tables
// and a temporary project folder whose main.c backs the line record made at address 0.
class MainLoopTest : public testing::LinkedSession {
 protected:
  void SetUp() override {
    LinkedSession::SetUp();
    link();
    // Cleared before line_table is filled, so no record from an earlier test is still found by
    // line_at_address.
    reset_debug_tables();
    // The test double's target stands at 0, on a line of the user's main.c.
    projectDir = std::filesystem::temp_directory_path() / ("main_loop_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(projectDir);
    std::ofstream(projectDir / "main.c") << "\n";
    settings.sourceDir = projectDir.string();
    settings.programMemorySize = 0x2000;
    line_table[0] = make_line_record("main.c", 1);
  }
  // Tables and settings are put back before the link is torn down; the error_code overload keeps a
  // failed folder removal from throwing out of TearDown.
  void TearDown() override {
    reset_debug_tables();
    settings = ServerSettings{};
    std::error_code ignored;
    std::filesystem::remove_all(projectDir, ignored);
    LinkedSession::TearDown();
  }

  std::filesystem::path projectDir;

  /// Queues the chunk and runs one pass; returns the console output of the pass.
  std::string pass(std::string_view chunk) {
    // Only stdout is captured; the replies stay on the request and event channels for the test to
    // read after the pass.
    queue(chunk);
    CaptureStdout();
    mainLoopPass();
    return GetCapturedStdout();
  }
};

TEST_F(MainLoopTest, AnswersTheCommandsOfTheLoopItself) {
  pass(wordOf(CMD_NO_OPERATION) + "\n");
  EXPECT_EQ(request.readText(), "ok\n");
  pass(wordOf(CMD_REFRESH_MODE1) + "\n");
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(refreshMode, 1);
  pass(wordOf(CMD_REFRESH_MODE2) + "\n");
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(refreshMode, 2);
}

struct BreakpointCase {
  const char* arguments;
  const char* reply;
  int address;
};

// Traced through setBreakpointAtAddress: "$0x10" stops at 'x' after the digit 0, so ok with 0;
// "$12ab" gives 12; "4096" lacks the '$' and "$\n" has no digit, so both answer ng; the
// twenty-digit number saturates at INT_MAX.
TEST_F(MainLoopTest, SetsTheBreakpointAtADecimalAddress) {
  const std::string word = wordOf(CMD_SET_BREAKPOINT_AT_ADDRESS);
  const BreakpointCase cases[] = {
      {"$4096\n", "ok\n", 4096}, {"$0x10", "ok\n", 0},  {"4096", "ng\n", 0},
      {"$\n", "ng\n", 0},        {"$12ab", "ok\n", 12}, {"$99999999999999999999\n", "ok\n", INT_MAX},
  };
  for (const BreakpointCase& c : cases) {
    // Zeroed per case so an ng case shows the address left untouched.
    breakpointAddress = 0;
    pass(word + c.arguments);
    EXPECT_EQ(request.readText(), c.reply) << c.arguments;
    EXPECT_EQ(breakpointAddress, c.address) << c.arguments;
  }
}

TEST_F(MainLoopTest, WarnsAboutAnUnknownCommand) {
  // None of these chunks decodes to a known index, so runCommand falls to its default and sends
  // the warning on the request channel.
  for (const char* chunk : {"Halt\n", "stopx\n", "stars\n"}) {
    pass(chunk);
    EXPECT_EQ(request.readText(),
              "Warning: it is not a valid debug command, please check to the debugger help manuls\n")
        << chunk;
  }
}

// One chunk holding two commands runs only the first; the rest stays in argumentText as its
// arguments, so refreshMode keeps 0 and no second reply follows.
TEST_F(MainLoopTest, RunsOnlyTheFirstCommandOfAChunk) {
  pass(wordOf(CMD_NO_OPERATION) + "\n" + wordOf(CMD_REFRESH_MODE1) + "\n");
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_TRUE(silent(request));
  EXPECT_EQ(refreshMode, 0);
  EXPECT_EQ(argumentText, "\n" + wordOf(CMD_REFRESH_MODE1) + "\n");
}

// runStep answers ok before announcing the run and printing; the console check only tests the
// start because the step itself may print after it.
TEST_F(MainLoopTest, AStepAnswersThenAnnouncesTheRun) {
  const std::string console = pass("stepinto\n");
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(event.readText(), "run$stepinto\n");
  EXPECT_EQ(console.rfind("Step Into...\n", 0), 0u) << console;
}

struct StopCase {
  int reason;
  const char* event;
  const char* console;
};

// For every row, the fake's 5.0 volts and the record at 0x10 fill the event, and the report clears
// the reportable bits, leaving stopReason at 0.
TEST_F(MainLoopTest, ReportsAStopWithVoltageFileAndLine) {
  line_table[0x10] = make_line_record("main.c", 12);
  fakeIcd().pc = 0x10;
  const StopCase cases[] = {
      {STOP_RESET, "suspended$reset$5.0$main.c$12\n", "Target Reset OK.\n"},
      {STOP_RUN, "suspended$breakpoint$5.0$main.c$12\n", "Target Halt By Bread Point or Spring.\n"},
      {STOP_RUN_FROM_BREAKPOINT, "suspended$breakpoint$5.0$main.c$12\n", "Target Halt By Bread Point or Spring.\n"},
      {STOP_HALT, "suspended$client$5.0$main.c$12\n", "Debug Target Halt.\n"},
      {STOP_STEP_OVER, "suspended$stepover$5.0$main.c$12\n", "Step Over Finish.\n"},
      {STOP_STEP_INTO, "suspended$stepinto$5.0$main.c$12\n", "Step Into Finsih.\n"},
      {STOP_STEP_OUT, "suspended$stepout$5.0$main.c$12\n", "Step Out Finish.\n"},
  };
  for (const StopCase& c : cases) {
    stopReason = c.reason;
    // Cleared so the assertion below proves the pass set the line again.
    currentLine = nullptr;
    CaptureStdout();
    mainLoopPass();
    EXPECT_EQ(GetCapturedStdout(), c.console);
    EXPECT_EQ(event.readText(), c.event);
    EXPECT_EQ(stopReason, 0);
    ASSERT_NE(currentLine, nullptr);
    EXPECT_EQ(currentLine->line, 12u);
  }
  std::vector<std::string> expected;
  // Refresh mode 0 with no full refresh pending flushes only the core state, three calls per
  // reported stop.
  for (size_t i = 0; i < std::size(cases); ++i) {
    expected.insert(expected.end(), {"IcdGetPC", "VddSampling", "FlushCoreState"});
  }
  EXPECT_EQ(fakeIcdCalls(), expected);
}

TEST_F(MainLoopTest, FlushesAsTheRefreshModeSays) {
  struct FlushCase {
    int mode;
    int fullRefresh;
    std::vector<std::string> flushes;
  };
  // Mode 1 adds FlushUpperRam before FlushCoreState; a pending full refresh skips both flushes
  // whatever the mode.
  const FlushCase cases[] = {
      {0, 0, {"FlushCoreState"}},
      {1, 0, {"FlushUpperRam", "FlushCoreState"}},
      {2, 0, {"FlushCoreState"}},
      {1, 1, {}},
  };
  for (const FlushCase& c : cases) {
    // Reset per case so each list holds one report's calls only.
    testing::resetFakeIcd();
    refreshMode = c.mode;
    fullRefreshPending = c.fullRefresh;
    stopReason = STOP_HALT;
    CaptureStdout();
    mainLoopPass();
    GetCapturedStdout();
    // The event is read so the next case does not see this one's report.
    ASSERT_TRUE(event.readText().has_value());
    std::vector<std::string> expected = {"IcdGetPC", "VddSampling"};
    expected.insert(expected.end(), c.flushes.begin(), c.flushes.end());
    EXPECT_EQ(fakeIcdCalls(), expected) << c.mode << c.fullRefresh;
  }
}

// A running target gives no report and keeps the pending reason; a halted one with STOP_NONE has
// no reportable bit, so no event is sent.
TEST_F(MainLoopTest, ReportsNothingWhileRunningOrWithNoResumePending) {
  fakeIcd().halted = false;
  stopReason = STOP_RUN;
  mainLoopPass();
  EXPECT_EQ(stopReason, STOP_RUN);
  fakeIcd().halted = true;
  stopReason = STOP_NONE;
  mainLoopPass();
  EXPECT_TRUE(silent(event));
  EXPECT_TRUE(fakeIcdCalls().empty());
}

// A failed sample ends the pass through fatalError, which the test double turns into a ProcessExit
// with status -1 after the "stoped$unexpected" event.
TEST_F(MainLoopTest, AFailedVoltageSampleIsAFatalError) {
  fakeIcd().vddResult = -1;
  stopReason = STOP_HALT;
  CaptureStderr();
  try {
    mainLoopPass();
    ADD_FAILURE() << "the pass returned";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, -1);
  }
  EXPECT_EQ(GetCapturedStderr(), "device ICD VddSampling() error!\n");
  EXPECT_EQ(event.readText(), "stoped$unexpected\n");
}

// Calls traced: the report's IcdGetPC is abandoned, then the halt command issues IcdHalt and
// IcdGetPC; the queue is then empty, so readChunk returns 0.
TEST_F(MainLoopTest, AHaltQueuedDuringAWaitAbandonsItAndRunsNext) {
  // The stop report's wait gives way: the report is dropped, and the halt
  // request is read at the recovery point in the same pass.
  fakeIcd().onGetPc = [] { IcdPollBreak(); };
  stopReason = STOP_STEP_OVER;
  EXPECT_EQ(pass("halt\n"), "");
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_TRUE(silent(event));
  EXPECT_EQ(stopReason, STOP_HALT);
  std::string text;
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), 0);
  EXPECT_EQ(fakeIcdCalls(), (std::vector<std::string>{"IcdGetPC", "IcdHalt", "IcdGetPC"}));
}

// With the target running and each query delayed, the loop keeps polling until the closed event
// channel ends it, with nothing written to stderr.
TEST_F(MainLoopTest, EndsWhenTheEventConnectionCloses) {
  fakeIcd().halted = false;
  fakeIcd().queryDelayMicroseconds = 1000;
  auto loop = std::async(std::launch::async, [] { mainLoop(); });
  queue(wordOf(CMD_NO_OPERATION) + "\n");
  EXPECT_EQ(request.readText(), "ok\n");
  CaptureStderr();
  event.close();
  const bool ended = loop.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!ended) {
    // Stops a loop that did not end, so loop.get() cannot block the test forever.
    requestStop();
  }
  loop.get();
  EXPECT_TRUE(ended);
  EXPECT_EQ(linkClosed, 2);
  EXPECT_EQ(GetCapturedStderr(), "");
}

// fatalError writes to stderr and the event channel only, then exits with FATAL_EXIT_STATUS.
TEST_F(MainLoopTest, AFatalErrorReportsOnStandardErrorAndTheEventChannel) {
  CaptureStderr();
  try {
    fatalError("Debug Command Parse Failed!\n");
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, FATAL_EXIT_STATUS);
  }
  EXPECT_EQ(GetCapturedStderr(), "Debug Command Parse Failed!\n");
  EXPECT_EQ(event.readText(), "stoped$unexpected\n");
  EXPECT_TRUE(silent(request));
}

}  // namespace
}  // namespace icdserver
