// The start sequence in-process, over real loopback sockets, with the ICD
// test double.
#include "server/startup/start_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "server/startup/server_settings.h"
#include "tests/support/linked_session.h"
#include "tests/support/sample_program.h"

namespace icdserver {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using testing::fakeIcd;
using testing::fakeIcdCalls;
using testing::ProcessExit;

// Each test runs the real startSession against loopback connections made by an IDE thread, with
// the fake ICD underneath.
class StartSessionTest : public testing::LinkedSession {
 protected:
  void SetUp() override {
    LinkedSession::SetUp();
    // Fresh settings per test, so a field changed earlier, such as sourceDir or objectPath, does
    // not carry over.
    settings = ServerSettings{};
    settings.requestPort = requestPort;
    settings.eventPort = eventPort;
    // The sample object lives under a per-pid folder of the test temp dir.
    settings.objectPath = testing::writeSampleProgram(::testing::TempDir() + "start_session_" + std::to_string(getpid()));
  }

  /// Runs startSession while an IDE thread connects both channels and sends
  /// first (nothing when empty). Returns the exit status of a fatal error, or
  /// 0 when the sequence returned.
  int start(std::string first, int waitMs = 5000, bool connectEvent = true, bool closeRequest = false) {
    // first and the flags are copied into the thread; request, event and the ports are reached
    // through this.
    std::thread ide([&, first, connectEvent, closeRequest] {
      request.connectTo(requestPort);
      if (connectEvent) {
        event.connectTo(eventPort);
      }
      if (!first.empty()) {
        request.send(first);
      }
      if (closeRequest) {
        request.close();
      }
    });
    // Both streams are captured before the sequence starts, so every console line and fatal
    // message is kept.
    CaptureStdout();
    CaptureStderr();
    int status = 0;
    try {
      startSession(waitMs);
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    // Joined before the output is read, so nothing the thread causes is still pending.
    ide.join();
    console = GetCapturedStdout();
    errors = GetCapturedStderr();
    return status;
  }

  std::string console;
  std::string errors;
};

TEST_F(StartSessionTest, AnnouncesItselfAndRunsTheStartCommand) {
  ASSERT_EQ(start("start$5\n"), 0);
  EXPECT_EQ(event.readText(), "debuggerStarted\n");
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_NE(console.find("Start Debugger Success!\n"), std::string::npos) << console;
  EXPECT_NE(console.find("Start Debug Target Success.\n"), std::string::npos) << console;
  EXPECT_EQ(stopRequested, 0);
  // The fake ICD records each call in order; this is the whole list for a successful start.
  EXPECT_EQ(fakeIcdCalls(), (std::vector<std::string>{"IcdFindAndOpen", "IcdPowerUp", "IcdSetVoltage", "IcdReset"}));
  EXPECT_EQ(errors, "");
}

TEST_F(StartSessionTest, SkipsEmptyChunksBeforeTheFirstCommand) {
  std::optional<std::string> reply;
  std::thread ide([&] {
    request.connectTo(requestPort);
    event.connectTo(eventPort);
    // A one-byte chunk holding a NUL, which the sequence must skip as empty.
    request.send(std::string_view("\0", 1));
    // Apart from the empty chunk, so that one receive does not take both.
    testing::waitUntil([] { return chunksReceived(REQUEST_CHANNEL) == 1; });
    request.send("start$0\n");
    reply = request.readText();
    if (!reply) {
      request.close();  // ends the wait with a fatal error instead of hanging
    }
  });
  CaptureStdout();
  int status = 0;
  try {
    startSession(5000);
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  ide.join();
  GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reply, "ok\n");  // the start command's, and only one
  EXPECT_TRUE(silent(request));
}

TEST_F(StartSessionTest, AnyOtherFirstCommandEndsTheSessionQuietly) {
  // stop as the first command: debuggerStarted was already sent, stopRequested is set, and no
  // reply follows.
  ASSERT_EQ(start("stop\n"), 0);
  EXPECT_NE(stopRequested, 0);
  EXPECT_EQ(event.readText(), "debuggerStarted\n");
  EXPECT_TRUE(request.waitClosed());  // no reply, then the shutdown
  EXPECT_EQ(errors, "");
}

TEST_F(StartSessionTest, SaysSoWhenNoneOfTheProgramsSourceFilesIsInTheSourceFolder) {
  const std::string dir = ::testing::TempDir() + "start_session_src_" + std::to_string(getpid()) + "/src";
  std::filesystem::create_directories(dir);
  settings.sourceDir = dir;
  // The sample program's source file main.c is absent from the new empty folder, so the warning
  // names it.
  ASSERT_EQ(start("start$0\n"), 0);
  EXPECT_NE(console.find("Warning: none of the program's source files (main.c) is in " + dir +
                         " or its parent folder; every stop will count as library code.\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(event.readText(), "debuggerStarted\n");  // the protocol is unchanged
  EXPECT_EQ(request.readText(), "ok\n");
  request.close();
  event.close();
  // Both sides are closed and the link reset so that the second start can connect again.
  resetIdeLink();

  // Once main.c exists in the folder, the same start prints no warning.
  std::ofstream(dir + "/main.c") << "\n";
  ASSERT_EQ(start("start$0\n"), 0);
  EXPECT_EQ(console.find("Warning"), std::string::npos) << console;
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

struct FailureCase {
  const char* name;
  int findAndOpen;
  bool connectEvent;
  bool closeBeforeCommand;
  const char* message;
};

TEST_F(StartSessionTest, EndsWithAFatalErrorWhenSomethingIsMissing) {
  const FailureCase cases[] = {
      {"no event connection", 0, false, false, "Socket Communicate Failed!\n"},
      {"no ICD", -1, true, false, "Debugger No Find!\n"},
      {"link closed before the first command", 0, true, true, "Socket Communicate Failed!\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakeIcd().findAndOpenResult = c.findAndOpen;
    // A 200 ms wait keeps the missing-connection case short; an empty first means nothing is sent.
    EXPECT_EQ(start("", 200, c.connectEvent, c.closeBeforeCommand), -1);
    EXPECT_EQ(errors, c.message);
    // Checked for the missing ICD, where both connections are up when the fatal error comes.
    if (c.findAndOpen != 0) {
      EXPECT_EQ(event.readText(), "stoped$unexpected\n");
    }
    request.close();
    event.close();
    // The link and the fake ICD are reset so the next case starts from scratch.
    resetIdeLink();
    testing::resetFakeIcd();
  }
}

// The object is loaded once both connections are up, so an object that
// cannot be used reaches the IDE as well as the console.
TEST_F(StartSessionTest, AnUnusableObjectEndsTheSessionWithStatusOneAndTellsTheIde) {
  const std::string dir = ::testing::TempDir() + "start_session_bad_" + std::to_string(getpid());
  const std::string malformed = dir + "/malformed.cof";
  const std::string missing = dir + "/missing.cof";
  std::filesystem::create_directories(dir);
  std::ofstream(malformed, std::ios::binary) << "not an object at all";
  struct ObjectCase {
    std::string path;
    std::string console;  ///< standard output
    std::string errors;   ///< standard error
  };
  const std::string bad_magic = "error: invalid magic number in \"" + malformed + "\"\n";
  // For the missing file the expected console text is empty, and find("") is always 0, so that
  // case checks standard error only.
  const ObjectCase cases[] = {
      {malformed, bad_magic, bad_magic},
      {missing, "", missing + ": No such file or directory\n"},
  };
  for (const ObjectCase& c : cases) {
    SCOPED_TRACE(c.path);
    settings.objectPath = c.path;
    // Status 1 comes through the library's exit handler, not fatalError's -1.
    EXPECT_EQ(start(""), 1);
    EXPECT_EQ(errors, c.errors);
    EXPECT_NE(console.find(c.console), std::string::npos) << console;
    EXPECT_EQ(event.readText(), "stoped$unexpected\n");
    // loadProgram runs before the announcement, so stoped$unexpected is the only event text.
    EXPECT_TRUE(silent(event)) << "debuggerStarted is never sent";
    request.close();
    event.close();
    resetIdeLink();
    testing::resetFakeIcd();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace icdserver
