// The prompt's processor time against the length of the line typed: icdclient
// on a pseudo-terminal of 80 columns, a stand-in server behind it.
//   paste: the time per character of a line of 200,000 characters pasted (in
//     pieces of 64, as a terminal delivers a paste) over that of lines of
//     20,000 (ten of them, as many characters);
//   keys: the time per key typed one at a time at the end of a line of
//     200,000 characters over that at the end of a line of 20.
// 1 is a cost linear in the line's length; a cost that grows with its square
// gives 10 for the paste and thousands for the keys.
// Usage: prompt_ratio ICDCLIENT   (scripts/bench.d/prompt_ratio). Goal: each ratio at most 2.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "client/process.h"
#include "client/testing/fake_server.h"
#include "client/testing/terminal.h"
#include "common/cli.h"

namespace {

using icdclient::ChildProcess;
using icdclient::testing::FakeServer;
using icdclient::testing::Terminal;

constexpr const char* PROGRAM = "prompt_ratio";

/// Processor time of a process so far, in seconds: the scheduler's count in
/// nanoseconds where the kernel keeps it, else user and system clock ticks.
double cpuSeconds(long pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  unsigned long long ns = 0;
  if (std::ifstream schedstat(dir + "/schedstat"); schedstat >> ns) {
    return static_cast<double>(ns) / 1e9;
  }
  std::ifstream in(dir + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  unsigned long long user = 0;
  unsigned long long system = 0;
  // utime and stime, the 12th and 13th fields after the name.
  if (close == std::string::npos ||
      std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2) {
    return -1;
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// Types text in pieces of 64 characters, as a terminal passes a paste on.
bool paste(Terminal& terminal, const std::string& text) {
  for (size_t at = 0; at < text.size(); at += 64) {
    if (!terminal.type(text.substr(at, 64))) {
      return false;
    }
  }
  return true;
}

/// Ends the line being typed (a comment, which icdclient reads and drops)
/// and waits until it has been taken: a word that is no command follows, and
/// its error shows only once the line before it is done.
bool finishLine(Terminal& terminal, const std::string& mark) {
  return terminal.type("\n" + mark + "\n") && terminal.waitShown("unknown command '" + mark + "'");
}

/// Processor time of pasting a line of n characters and taking it.
bool pasteSeconds(Terminal& terminal, long pid, size_t n, double& seconds) {
  static int lines = 0;
  const double before = cpuSeconds(pid);
  std::string line = "#";
  line.resize(n, 'x');
  if (!paste(terminal, line) || !finishLine(terminal, "pasted" + std::to_string(++lines))) {
    return false;
  }
  seconds = cpuSeconds(pid) - before;
  return true;
}

/// Processor time of keys typed one at a time (each read on its own) at the
/// end of a line of n characters.
bool keySeconds(Terminal& terminal, long pid, size_t n, int keys, double& seconds) {
  static int lines = 0;
  std::string line = "#";
  line.resize(n, 'x');
  if (!paste(terminal, line) || !terminal.type("y")) {
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double before = cpuSeconds(pid);
  for (int i = 0; i < keys; ++i) {
    if (!terminal.type("y")) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  seconds = cpuSeconds(pid) - before;
  return finishLine(terminal, "typed" + std::to_string(++lines));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::puts("Usage: prompt_ratio ICDCLIENT\nThe prompt's processor time per character pasted and per key typed, "
                "for long lines against short ones.");
      return 0;
    }
    if (arg == "--version") {
      m16cli::print_version(PROGRAM);
      return 0;
    }
  }
  if (argc != 2) {
    return m16cli::usage_error(PROGRAM, "expected the path of icdclient");
  }
  FakeServer server;
  Terminal terminal;
  if (!server.listening() || terminal.path().empty()) {
    std::fprintf(stderr, "%s: cannot set up the server or the terminal\n", PROGRAM);
    return 1;
  }
  // 80 columns, as a terminal window has them.
  if (const int slave = ::open(terminal.path().c_str(), O_RDWR | O_NOCTTY); slave >= 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ::ioctl(slave, TIOCSWINSZ, &size);
    ::close(slave);
  }
  ChildProcess client;
  ChildProcess::Setup setup;
  setup.argv = {argv[1], "--request-port", std::to_string(server.requestPort()), "--event-port",
                std::to_string(server.eventPort())};
  setup.environment = {{"HOME", "/nonexistent"}, {"TERM", "xterm"}};
  setup.captureOutput = false;
  setup.input = setup.output = terminal.path();
  std::string error;
  if (!client.start(setup, &error) || !terminal.waitShown("(icd) ")) {
    std::fprintf(stderr, "%s: icdclient did not show its prompt: %s\n", PROGRAM, error.c_str());
    return 1;
  }

  constexpr size_t SHORT = 20000;
  constexpr size_t LONG = 200000;
  constexpr size_t REPEATS = LONG / SHORT;  // as many characters both ways
  constexpr int KEYS = 500;
  // The least of a few rounds of each: the machine may be busy.
  double shortPaste = 1e9;
  double longPaste = 1e9;
  double shortKeys = 1e9;
  double longKeys = 1e9;
  for (int round = 0; round < 3; ++round) {
    double shortRound = 0;
    for (size_t i = 0; i < REPEATS; ++i) {
      double s = 0;
      if (!pasteSeconds(terminal, client.pid(), SHORT, s)) {
        std::fprintf(stderr, "%s: the line was not taken\n", PROGRAM);
        return 1;
      }
      shortRound += s;
    }
    double longRound = 0;
    double shortKeyRound = 0;
    double longKeyRound = 0;
    if (!pasteSeconds(terminal, client.pid(), LONG, longRound) ||
        !keySeconds(terminal, client.pid(), 20, KEYS, shortKeyRound) ||
        !keySeconds(terminal, client.pid(), LONG, KEYS, longKeyRound)) {
      std::fprintf(stderr, "%s: the line was not taken\n", PROGRAM);
      return 1;
    }
    shortPaste = std::min(shortPaste, shortRound);
    longPaste = std::min(longPaste, longRound);
    shortKeys = std::min(shortKeys, shortKeyRound);
    longKeys = std::min(longKeys, longKeyRound);
  }
  terminal.type("quit\n");
  client.waitExit(10000);
  client.end(0);

  const double perShort = shortPaste / static_cast<double>(SHORT * REPEATS);
  const double perLong = longPaste / static_cast<double>(LONG);
  std::printf("paste: %zu characters %.3f us a character; %zu characters %.3f us a character; ratio %.2f\n", SHORT,
              perShort * 1e6, LONG, perLong * 1e6, perLong / perShort);
  std::printf("keys: at the end of 20 characters %.1f us a key; of %zu characters %.1f us a key; ratio %.2f\n",
              shortKeys / KEYS * 1e6, LONG, longKeys / KEYS * 1e6, longKeys / shortKeys);
  std::printf("(goal: each ratio at most 2; 1 is linear)\n");
  return 0;
}
