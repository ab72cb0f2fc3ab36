// Child programs that a front end starts (icdserver, icdsim): kept from the
// terminal's Ctrl-C, so that it reaches the front end alone and it decides
// what to do; ended and reaped by it, and ended with it even when it is
// killed. process_posix.cpp: a process group of their own, and the parent's
// death signal; process_win32.cpp: no console of their own to share, and a
// Job object that ends them when the front end's last handle to it closes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace icdclient {

class ChildProcess {
 public:
  struct Setup {
    std::vector<std::string> argv;  ///< argv[0] is the program: a path, or a name looked up in PATH
    std::vector<std::pair<std::string, std::string>> environment;  ///< set on top of ours
    bool captureOutput = true;      ///< standard output and error come to us through pipes
    std::string input = "/dev/null";  ///< the file its standard input reads
    std::string output;               ///< without captureOutput: the file its standard output and error write
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Starts the program; false (with a reason) when it cannot be run.
  bool start(const Setup& setup, std::string* error);
  bool started() const { return pid_ > 0; }
  long pid() const { return pid_; }
  /// True while it has not exited.
  bool running();
  /// Its exit status, or 128 + the signal that ended it; -1 while running.
  int exitStatus() const { return status_; }

  /// One line of its standard output (without the line end), waiting at most
  /// timeoutMs; none on time-out or end of output.
  std::optional<std::string> readOutputLine(int timeoutMs);
  /// From now on, hands every further line of its standard output (false)
  /// and error (true) to sink, from a thread of its own.
  void pumpOutput(std::function<void(bool isError, const std::string& line)> sink);

  /// Waits at most timeoutMs for it to exit.
  bool waitExit(int timeoutMs);
  /// Ends it: waits graceMs for it to exit by itself, then SIGTERM and
  /// another graceMs, then SIGKILL. Reaps it.
  void end(int graceMs);

 private:
  long pid_ = -1;
  int status_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::string stdoutPending_;
  std::thread pump_;
  std::atomic<bool> stopPump_{false};
  /// Windows: the process and the threads that read its output.
  std::shared_ptr<struct ChildHandles> handles_;
};

/// True where icdsim has no pseudo-terminal to offer (Windows): a launcher
/// has it listen on a free loopback port instead.
extern const bool kSimListens;

/// The directory of the running program (to find the programs beside it);
/// empty when unknown.
std::string programDirectory();

/// The program's path: beside this one when it exists there, else the bare
/// name (looked up in PATH when started). On Windows ".exe" is added.
std::string siblingProgram(const std::string& name);

}  // namespace icdclient
