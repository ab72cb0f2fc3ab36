// The icdserver program as a process: its exit statuses and its messages.
// icdserver_timed_fake is the same program linked with the ICD test double.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/version.h"
#include "tests/support/ide_client.h"
#include "tests/support/sample_program.h"
#include "tests/support/scripted_icd.h"

// Declared for posix_spawn, so the child gets this process's environment, including
// ICD_SERIAL_PORTS set by a test just before.
extern char** environ;

namespace icdserver {
namespace {

using testing::freeLoopbackPort;
using testing::IdeClient;
using testing::ScriptedIcd;

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A child process with standard output and error in files.
class Server {
 public:
  explicit Server(const char* binary, std::vector<std::string> arguments) {
    // The pid keeps parallel test processes apart and the counter keeps servers of one process
    // apart, so no two share output files.
    const std::string base = ::testing::TempDir() + "icdserver_" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter++);
    outPath_ = base + ".out";
    errPath_ = base + ".err";
    arguments.insert(arguments.begin(), binary);
    std::vector<char*> argv;
    for (std::string& a : arguments) {
      // Each pointer goes into a string of arguments, which lives until the spawn below has copied
      // them; the strings must not change before then.
      argv.push_back(a.data());
    }
    // posix_spawn needs the argument list ended by a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptors 1 and 2 are opened onto the files and truncated, so out() and
    // err() see only this run.
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::unsetenv("ICDSERVER_BIND_ADDRESS");
    if (posix_spawn(&pid_, binary, &actions, nullptr, argv.data(), environ) != 0) {
      // A failed spawn leaves no child: wait then returns -3000 and the destructor only removes
      // the files.
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Server() {
    // A child still running is killed and reaped, so none outlives the test.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
  }

  /// The exit status, or -1000 when the process has not ended within timeoutMs (it is then killed).
  int wait(int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls without blocking every 10 ms until the child ends or the deadline passes.
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A child ended by a signal gives -2000, which no real exit status can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        // pid_ is kept, so the destructor kills the child later.
        return -1000;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached when there is no child: the spawn failed or an earlier wait already reaped it.
    return -3000;
  }

  std::string out() const { return slurp(outPath_); }
  std::string err() const { return slurp(errPath_); }

 private:
  // Shared by every Server in this process.
  static inline int counter = 0;
  pid_t pid_ = -1;
  std::string outPath_;
  std::string errPath_;
};

std::vector<std::string> serverArguments(int requestPort, int eventPort) {
  // The folder depends only on the pid; each call writes the sample object there and passes its
  // path as OBJECT_FILE, with 4096 program words.
  const std::string dir = ::testing::TempDir() + "icdserver_process_" + std::to_string(::getpid());
  return {std::to_string(requestPort), std::to_string(eventPort), dir, testing::writeSampleProgram(dir), "4096"};
}

// A bad command line fails at once (well before the 10 s wait for the IDE),
// with the line the IDE knows first.
TEST(IcdserverProcess, ABadCommandLineFailsBeforeListening) {
  struct BadCase {
    std::vector<std::string> arguments;
    const char* detail;
  };
  const BadCase cases[] = {
      {{"5000", "5001", "dir", "obj"}, "missing PROGRAM_WORDS"},
      {{"abc", "def", "src", "obj", "1000"}, "invalid REQUEST_PORT 'abc': expected a port number from 1 to 65535"},
      {{"5000", "5001", "src", "obj", "0"}, "invalid PROGRAM_WORDS '0': expected a positive number of words"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto started = std::chrono::steady_clock::now();
    Server server(ICDSERVER_BINARY, c.arguments);
    // Fatal errors end with status -1, which the parent sees as its low 8 bits: 255.
    EXPECT_EQ(server.wait(), 255);
    // Well under the 10 s link wait, which shows the command line was refused before any socket
    // waited.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(server.err(), std::string("Command Parse Faile!\nicdserver: ") + c.detail +
                                "\nTry 'icdserver --help'.\n");
    // The waiting line goes to standard output, so empty output shows startSession was never
    // reached.
    EXPECT_EQ(server.out(), "") << "nothing listened";
  }
}

TEST(IcdserverProcess, PrintsItsUsageAndVersion) {
  Server help(ICDSERVER_BINARY, {"--help"});
  EXPECT_EQ(help.wait(), 0);
  // rfind from position 0 is a prefix test.
  EXPECT_EQ(help.out().rfind("Usage: icdserver ", 0), 0u) << help.out();
  Server version(ICDSERVER_BINARY, {"--version"});
  EXPECT_EQ(version.wait(), 0);
  EXPECT_EQ(version.out(), std::string("icdserver ") + M16_VERSION + "\n");
}

TEST(IcdserverProcess, WithoutAnIcdEndsWithAFatalErrorAfterTheLink) {
  // One path that does not exist, one port that never answers.
  icdsim::PseudoTerminal silent;
  ASSERT_TRUE(silent.open()) << silent.error();
  // ICD_SERIAL_PORTS lists candidate ports separated by ':'; here one path is missing and the
  // other never answers.
  const std::string ports = "/nonexistent/ttyUSB0:" + silent.slavePath();
  ::setenv("ICD_SERIAL_PORTS", ports.c_str(), 1);
  const int requestPort = freeLoopbackPort();
  const int eventPort = freeLoopbackPort();
  Server server(ICDSERVER_BINARY, serverArguments(requestPort, eventPort));
  IdeClient request;
  IdeClient event;
  ASSERT_TRUE(request.connectTo(requestPort));
  ASSERT_TRUE(event.connectTo(eventPort));
  // Both connections are made first, so the IDE is told before the process exits.
  EXPECT_EQ(event.readText(), "stoped$unexpected\n");
  EXPECT_EQ(server.wait(), 255);
  EXPECT_EQ(server.err(), "Debugger No Find!\n");
  uint8_t probe = 0;
  // The master side receives what the server wrote to the slave path, so the server did try the
  // silent port; its first byte is checked.
  EXPECT_EQ(::read(silent.master(), &probe, 1), 1);
  EXPECT_EQ(probe, 0xDB);
}

TEST(IcdserverProcess, RunsASessionWithTheIcdOnASerialPort) {
  constexpr uint8_t U = 'U';
  ScriptedIcd icd;
  ASSERT_TRUE(icd.ok()) << icd.error();
  icd.probe();
  // The start command at 0 V: halt, clear the break cell, reset.
  icd.exchange(0x66, {}, 0x99, {U});
  icd.exchange(0x33, {0x7E, 0x00, 0x02}, 0xCC, {U}).exchange(0x39, {0x00, 0x00}, 0xC6, {U}).answer(0xC6, {U});
  icd.exchange(0x69, {}, 0x96, {U});
  // Then the main loop asks on every pass whether the target has halted.
  icd.whenIdle(0x6C, {}, 0x93, {U});
  // The whole script is queued before the ICD side starts answering.
  icd.start();
  ::setenv("ICD_SERIAL_PORTS", icd.path().c_str(), 1);

  const int requestPort = freeLoopbackPort();
  const int eventPort = freeLoopbackPort();
  Server server(ICDSERVER_BINARY, serverArguments(requestPort, eventPort));
  IdeClient request;
  IdeClient event;
  ASSERT_TRUE(request.connectTo(requestPort));
  ASSERT_TRUE(event.connectTo(eventPort));
  EXPECT_EQ(event.readText(), "debuggerStarted\n");
  ASSERT_TRUE(request.send("start$0\n"));
  EXPECT_EQ(request.readText(), "ok\n");
  // finished means every scripted exchange was used; on failure the received bytes are shown in
  // hex.
  EXPECT_TRUE(icd.finished()) << icd.failure() << "\nreceived: " << testing::hexOf(icd.received());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Two idle answers show that the main loop has made at least two passes after the start command.
  while (icd.idleAnswers() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(icd.idleAnswers(), 2);

  // stop gets ok on the request channel and "stoped$client" on the event channel; the process then
  // ends with 0 and nothing on standard error.
  ASSERT_TRUE(request.send("stop\n"));
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(event.readText(), "stoped$client\n");
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.err(), "");
  EXPECT_EQ(icd.failure(), "");
  const std::string out = server.out();
  // Each message is searched for on its own, so their order is not checked.
  for (const char* message : {"ICD found on ", "Start Debugger Success!\n", "Start Debug Target Success.\n",
                              "Debug terminated.\n"}) {
    EXPECT_NE(out.find(message), std::string::npos) << message << " in:\n" << out;
  }
}

TEST(IcdserverProcess, EndsWithStatusZeroWhenTheEventConnectionCloses) {
  const int requestPort = freeLoopbackPort();
  const int eventPort = freeLoopbackPort();
  // The fake binary needs no serial port, and here the event side connects before the request
  // side.
  Server server(ICDSERVER_FAKE_BINARY, serverArguments(requestPort, eventPort));
  IdeClient request;
  IdeClient event;
  ASSERT_TRUE(event.connectTo(eventPort));
  ASSERT_TRUE(request.connectTo(requestPort));
  EXPECT_EQ(event.readText(), "debuggerStarted\n");
  ASSERT_TRUE(request.send("start$0\n"));
  // Only that a reply came back; its text is not checked.
  EXPECT_TRUE(request.readText().has_value());
  // Closing the event connection alone ends the session with status 0, and the server then closes
  // the request connection too.
  event.close();
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.err(), "");
  EXPECT_TRUE(request.waitClosed());
  const std::string out = server.out();
  EXPECT_NE(out.find("Start Debugger Success!\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace icdserver
