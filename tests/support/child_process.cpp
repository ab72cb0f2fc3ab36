/*
 * Starts a program with posix_spawn and sends its standard output and error to two temporary
 * files, named from the test's process id and a running counter, so that out, err and firstLine
 * can read them at any time, even after the child has ended. wait polls wait4 without blocking
 * until its deadline; once the child is reaped, it keeps the exit status and peak resident size
 * and sets pid_ to -1. signal, residentKiB and the destructor act only while pid_ is positive, and
 * the destructor kills and reaps a child still running before removing both files.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace icdserver::testing {

namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Running number that, with the process id, keeps each object's file names apart: the third child
// made by process 500 writes m16_child_500_2.out and .err.
int counter = 0;

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           size_t addressSpaceLimit) {
  // The limit is given in bytes but ulimit -v takes KiB, so 1 GiB becomes 1048576. Inside sh -c,
  // "$0" is the first word after the script, which is the program's own argv[0], and "$@" is the
  // rest, so exec runs the program with its own arguments.
  if (addressSpaceLimit > 0) {
    // The shell sets the limit and then becomes the program (same process).
    argv.insert(argv.begin(), {"/bin/sh", "-c",
                               "ulimit -v " + std::to_string(addressSpaceLimit / 1024) + " && exec \"$0\" \"$@\""});
  }
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("m16_child_" + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
                               .string();
  outPath_ = base + ".out";
  errPath_ = base + ".err";
  std::vector<std::string> env;
  // Drops each inherited entry whose text starts with "name=" for a name in the list, so that no
  // variable appears twice; the list's own pairs are appended after this loop.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      replaced = replaced || entry.rfind(name + "=", 0) == 0;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  std::vector<char*> args;
  // These pointers point into argv and env, which stay alive until posix_spawn has copied them.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are opened in the child only, truncating any earlier file of the same
  // name.
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn does not search PATH, so args[0] must be a path. On failure pid_ stays -1 and
  // started() is false.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::remove(outPath_.c_str());
  std::remove(errPath_.c_str());
}

// Rereads the whole file every 5 ms and returns at its first line end, so a line written in pieces
// is never returned half written.
std::optional<std::string> ChildProcess::firstLine(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string text = contentsOf(outPath_);
    if (const size_t end = text.find('\n'); end != std::string::npos) {
      return text.substr(0, end);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ChildProcess::wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // wait4 with WNOHANG returns 0 while the child runs. Once it returns pid_, the child is gone, so
  // later calls skip the loop and return the stored status.
  while (!status_ && pid_ > 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      pid_ = -1;
      peakKiB_ = usage.ru_maxrss;
      // Any end other than a normal exit, such as a signal, is reported as -2000.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // pid_ stays set here, so a later wait or the destructor still reaches the running child.
      return -1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // -3000 is returned only when no child was started.
  return status_.value_or(-3000);
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

long ChildProcess::residentKiB() const {
  if (pid_ <= 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmRSS:    1234 kB"; strtol skips the blanks after the six-character tag
    // and stops at " kB", giving 1234.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

std::string ChildProcess::out() const { return contentsOf(outPath_); }
std::string ChildProcess::err() const { return contentsOf(errPath_); }

}  // namespace icdserver::testing
