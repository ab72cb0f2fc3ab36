/*
 * Starts a program as a child with posix_spawn: standard input comes from /dev/null, and standard
 * output and error go to two fresh temporary files. It then checks every 5 ms whether the child
 * has ended and kills it with SIGKILL once the deadline passes. Both files are read into the
 * result and removed, whether or not the spawn succeeded.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace m16test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mkstemp creates the file and fills in the XXXXXX in place; only the path is kept, and the spawn
// reopens the file with O_TRUNC.
std::string temporaryPath(const char* what) {
  std::string pattern = std::string("/tmp/m16_run_") + what + "_XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) {
    ::close(fd);
  }
  return pattern;
}

}  // namespace

// posix_spawn does not search PATH, so program must be a path. The argv pointers point into text,
// which stays alive until the spawn has returned.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs) {
  const std::string outPath = temporaryPath("out");
  const std::string errPath = temporaryPath("err");
  std::vector<std::string> text = arguments;
  text.insert(text.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  ProgramRun run;
  if (spawned == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The -1 marks the timeout, so the kill status is never decoded as an exit.
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal also gives -1.
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

}  // namespace m16test
