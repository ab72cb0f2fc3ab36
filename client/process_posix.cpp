/*
 * Starts, watches and ends child programs on POSIX. start resolves the program, builds its
 * environment and argument arrays and opens the pipes, then forks. The child moves into its own
 * process group, resets its signal handlers, connects its standard streams and execs; if exec
 * fails, it sends errno back through a close-on-exec pipe. The parent reads either that errno or
 * end of file and keeps the read ends of the output pipes. readOutputLine reads those pipes
 * directly until pumpOutput hands the buffered text and both pipes to a thread. end stops the
 * child with escalating signals, reaps it through running(), joins the pump and closes the pipes.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

#include "client/process.h"

// The current environment, which start copies into the child's environment block.
extern char** environ;

namespace icdclient {

const bool kSimListens = false;

namespace {

using Clock = std::chrono::steady_clock;

// Text with no newline is cut into lines of this size, so a child that never writes a line end
// cannot make a buffer grow without limit.
constexpr size_t kMaxLine = 4096;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The result is clamped at 0, so an expired deadline makes poll return at once instead of
  // waiting forever on a negative time-out.
  return left < 0 ? 0 : static_cast<int>(left);
}

void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The program's full path: as given when it holds a '/', else found in PATH.
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return program;
  }
  const char* path = std::getenv("PATH");
  // When PATH is unset, these two directories are searched.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The loop uses <= so that an empty last entry, such as one after a trailing ':', is tried too;
  // an empty entry means ".". For example, "/bin::" tries /bin, then ".", then "." again.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) {
      end = dirs.size();
    }
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (executable(dir + "/" + program)) {
      return dir + "/" + program;
    }
    start = end + 1;
  }
  // An empty result means not found, which start reports.
  return std::string();
}

}  // namespace

std::string programDirectory() {
  char path[4096];
  // Reads the /proc link to the running executable and leaves one byte of the buffer unused. If
  // the link cannot be read, the directory is unknown and the result is empty.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    return std::string();
  }
  std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string siblingProgram(const std::string& name) {
  const std::string dir = programDirectory();
  if (!dir.empty() && executable(dir + "/" + name)) {
    return dir + "/" + name;
  }
  return name;
}

// end(0) gives a child that is still running no time to exit: it sends SIGTERM at once and allows
// 1000 ms before SIGKILL. The pump is joined and the pipes closed even when the child has already
// exited.
ChildProcess::~ChildProcess() { end(0); }

bool ChildProcess::start(const Setup& setup, std::string* error) {
  // An empty argv throws out_of_range here.
  const std::string path = resolve(setup.argv.at(0));
  if (path.empty() || !executable(path)) {
    if (error != nullptr) {
      *error = "cannot find the program '" + setup.argv[0] + "'";
    }
    return false;
  }
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls are made.
  std::vector<std::string> envText;
  // Variables named in setup.environment are left out here and appended with their new values
  // below, so each name appears only once.
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string key = eq != nullptr ? std::string(*e, static_cast<size_t>(eq - *e)) : std::string(*e);
    bool replaced = false;
    for (const auto& [k, v] : setup.environment) {
      replaced = replaced || k == key;
    }
    if (!replaced) {
      envText.emplace_back(*e);
    }
  }
  for (const auto& [k, v] : setup.environment) {
    envText.push_back(k + "=" + v);
  }
  std::vector<char*> envp;
  for (std::string& s : envText) {
    envp.push_back(s.data());
  }
  envp.push_back(nullptr);
  // argv is copied so that execve can be given char* pointers into strings this function owns.
  std::vector<std::string> args = setup.argv;
  std::vector<char*> argv;
  for (std::string& s : args) {
    argv.push_back(s.data());
  }
  argv.push_back(nullptr);

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // A successful exec closes the child's write end because of O_CLOEXEC, so the parent reads end
  // of file. A failed exec writes its errno here instead.
  int failed[2] = {-1, -1};  // carries errno of a failed exec
  // The output pipes are made only when output is captured; the exec-failure pipe is always made.
  // O_CLOEXEC keeps every end out of the exec'd program except the descriptors that dup2 puts into
  // place, because dup2 clears that flag on the new descriptor.
  if ((setup.captureOutput && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) ||
      ::pipe2(failed, O_CLOEXEC) != 0) {
    if (error != nullptr) {
      *error = std::string("pipe: ") + std::strerror(errno);
    }
    closeAll({out[0], out[1], err[0], err[1], failed[0], failed[1]});
    return false;
  }
  const int input = ::open(setup.input.c_str(), O_RDONLY | O_CLOEXEC);
  // The file is opened without O_CREAT or O_TRUNC, so it must already exist and writing starts at
  // its beginning.
  const int output = setup.output.empty() ? -1 : ::open(setup.output.c_str(), O_WRONLY | O_CLOEXEC);
  if (input < 0 || (!setup.output.empty() && output < 0)) {
    if (error != nullptr) {
      *error = "cannot open " + (input < 0 ? setup.input : setup.output) + ": " + std::strerror(errno);
    }
    closeAll({out[0], out[1], err[0], err[1], failed[0], failed[1], input, output});
    return false;
  }
  // The parent's pid is taken before fork so the child can check afterwards whether its parent has
  // changed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
#ifdef __linux__
    // Should the front end die without ending it, the child ends too.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl ran, the death signal will never arrive, so the child leaves
    // at once.
    if (::getppid() != parent) {
      ::_exit(127);
    }
#endif
    // Caught signals return to their defaults at exec anyway, but ignored ones stay ignored.
    // Resetting these four means the child can be interrupted, terminated or killed by SIGPIPE
    // even when we ignore those signals.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      ::sigaction(s, &dfl, nullptr);
    }
    ::dup2(input, STDIN_FILENO);
    // With no capture and no output file, the child keeps our standard output and error.
    if (setup.captureOutput) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
    } else if (output >= 0) {
      ::dup2(output, STDOUT_FILENO);
      ::dup2(output, STDERR_FILENO);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    // This point is reached only when execve has failed. Its errno goes to the parent through the
    // pipe, and the child exits with 127.
    const int e = errno;
    [[maybe_unused]] const ssize_t n = ::write(failed[1], &e, sizeof e);
    ::_exit(127);
  }
  // The parent closes its copies of the child's ends. Without this, the read on failed[0] would
  // never see end of file after a successful exec, and the output pipes would never end when the
  // child exits.
  closeAll({out[1], err[1], failed[1], input, output});
  if (pid < 0) {
    if (error != nullptr) {
      *error = std::string("fork: ") + std::strerror(errno);
    }
    closeAll({out[0], err[0], failed[0]});
    return false;
  }
  pid_ = pid;
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  int execErrno = 0;
  // Blocks until the child either execs (end of file, so n is 0) or writes its errno (n is sizeof
  // execErrno).
  const ssize_t n = ::read(failed[0], &execErrno, sizeof execErrno);
  ::close(failed[0]);
  if (n == sizeof execErrno) {
    // Reaps the child, which exits with 127 after a failed exec, so it does not remain a zombie.
    waitExit(1000);
    if (error != nullptr) {
      *error = "cannot run " + path + ": " + std::strerror(execErrno);
    }
    return false;
  }
  return true;
}

bool ChildProcess::running() {
  // Once status_ is set the child has been reaped, so waitpid is never called again for a pid the
  // system may have reused.
  if (pid_ <= 0 || status_ >= 0) {
    return false;
  }
  int status = 0;
  const pid_t r = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  if (r == static_cast<pid_t>(pid_)) {
    // For example, exit(3) gives 3, and a SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // A waitpid error also reports not running, and status_ stays -1.
  return r == 0;
}

bool ChildProcess::waitExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // This polls running() every 10 ms instead of blocking in waitpid. A zero or negative timeoutMs
  // therefore makes a single check.
  while (running()) {
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::optional<std::string> ChildProcess::readOutputLine(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t end = stdoutPending_.find('\n');
    // A full kMaxLine bytes with no newline is returned as a line of its own. For example, 5000
    // bytes without a newline come out as 4096 bytes now and the other 904 on a later call.
    if (end != std::string::npos || stdoutPending_.size() >= kMaxLine) {
      const size_t length = end != std::string::npos ? end : stdoutPending_.size();
      std::string line = stdoutPending_.substr(0, length);
      stdoutPending_.erase(0, end != std::string::npos ? end + 1 : length);
      return line;
    }
    if (stdoutFd_ < 0) {
      return std::nullopt;
    }
    pollfd p{stdoutFd_, POLLIN, 0};
    // Every wait in this call shares one deadline, so several partial reads still finish within
    // timeoutMs.
    const int ready = ::poll(&p, 1, msLeft(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return std::nullopt;
    }
    char buffer[1024];
    const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
    // This is end of output or a read error. stdoutFd_ stays open, so later calls poll it again
    // and see the same end.
    if (n <= 0) {
      return std::nullopt;
    }
    stdoutPending_.append(buffer, static_cast<size_t>(n));
  }
}

void ChildProcess::pumpOutput(std::function<void(bool isError, const std::string& line)> sink) {
  // Does nothing unless output is captured, and starts the thread only once.
  if (stdoutFd_ < 0 || pump_.joinable()) {
    return;
  }
  // The thread takes over the text that readOutputLine buffered but did not return, so none of it
  // is lost at the hand-over. From then on the thread reads stdoutFd_ itself.
  pump_ = std::thread([this, sink = std::move(sink), first = std::move(stdoutPending_)]() mutable {
    std::string pending[2] = {std::move(first), std::string()};
    int fds[2] = {stdoutFd_, stderrFd_};
    // When all is set, the last text without a newline is delivered as well, once the stream has
    // ended.
    auto flush = [&](int i, bool all) {
      size_t end;
      while ((end = pending[i].find('\n')) != std::string::npos || pending[i].size() >= kMaxLine ||
             (all && !pending[i].empty())) {
        const size_t length = end != std::string::npos ? end : pending[i].size();
        sink(i == 1, pending[i].substr(0, length));
        pending[i].erase(0, end != std::string::npos ? end + 1 : length);
      }
    };
    flush(0, false);
    while (fds[0] >= 0 || fds[1] >= 0) {
      pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
      // The 100 ms limit lets the thread notice stopPump_ while some pipe is still open.
      const int ready = ::poll(p, 2, 100);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      // The thread stops only after a quiet poll, so while data keeps arriving it keeps reading.
      if (ready < 0 || (ready == 0 && stopPump_)) {
        // Ended and drained (a pipe still open is held by some other process).
        flush(0, true);
        flush(1, true);
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0 || p[i].revents == 0) {
          continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
        // On end of file or error, the stream's last partial line is delivered and the stream
        // leaves the poll set; poll ignores a negative fd.
        if (n <= 0) {
          flush(i, true);
          fds[i] = -1;
          continue;
        }
        pending[i].append(buffer, static_cast<size_t>(n));
        flush(i, false);
      }
    }
  });
}

void ChildProcess::end(int graceMs) {
  if (pid_ > 0 && status_ < 0) {
    // The escalation is: graceMs for the child to exit on its own, then SIGTERM and graceMs more
    // (1000 ms when graceMs is 0), then SIGKILL and up to 5000 ms to reap it. The signals go to
    // the child's pid only, not to its process group.
    if (!waitExit(graceMs)) {
      ::kill(static_cast<pid_t>(pid_), SIGTERM);
      if (!waitExit(graceMs > 0 ? graceMs : 1000)) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        waitExit(5000);
      }
    }
  }
  // The output ends with the process; the pump returns once it has drained
  // it, or soon after being told to when some other process holds a pipe.
  stopPump_ = true;
  // The pump is joined before the descriptors are closed, because its thread is still reading
  // them.
  if (pump_.joinable()) {
    pump_.join();
  }
  for (int* fd : {&stdoutFd_, &stderrFd_}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

}  // namespace icdclient
