// A pseudo-terminal for tests of a program's prompt: the program gets the
// terminal's path as its standard input and output; the test types on the
// master side and reads what the program shows. Every wait is bounded. POSIX.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace icdclient::testing {

class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      path_ = ::ptsname(master_);
    }
  }
  ~Terminal() {
    if (master_ >= 0) {
      ::close(master_);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// The terminal's path; empty when none could be made.
  const std::string& path() const { return path_; }
  /// Types all of text, taking what the program shows meanwhile, so that
  /// long input cannot stall on a full terminal; false when it cannot be
  /// typed within timeoutMs.
  bool type(const std::string& text, int timeoutMs = 20000) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < text.size()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{master_, POLLIN | POLLOUT, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
        return false;
      }
      if ((p.revents & POLLIN) != 0 && !takeShown()) {
        return false;
      }
      if ((p.revents & (POLLIN | POLLOUT)) == 0) {
        return false;  // the program's end of the terminal is gone
      }
      if ((p.revents & POLLOUT) != 0) {
        const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
        if (n > 0) {
          done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          return false;
        }
      }
    }
    return true;
  }
  /// True once text has been shown since the last text waited for; false
  /// when it is not shown within timeoutMs.
  bool waitShown(const std::string& text, int timeoutMs = 20000) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (shown_.find(text, seen_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{master_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
        return false;
      }
      if (!takeShown()) {
        return false;
      }
    }
    seen_ = shown_.find(text, seen_) + text.size();
    return true;
  }
  /// Everything shown so far.
  const std::string& shown() const { return shown_; }

 private:
  /// Appends what the program has shown to shown_; false once it is gone.
  bool takeShown() {
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      shown_.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }

  int master_ = -1;
  std::string path_;
  std::string shown_;
  size_t seen_ = 0;
};

}  // namespace icdclient::testing
