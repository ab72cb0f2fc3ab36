// A program run as a child process for tests that watch its memory: standard
// output and error go to files, the resident size can be read while it runs
// and its peak after it ended, and every wait is bounded.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

/// True in a build with AddressSanitizer, whose shadow memory cannot live
/// under an address-space limit (and whose resident sizes run higher).
constexpr bool addressSanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

class ChildProcess {
 public:
  /// Starts program with the arguments (argv[0] is the program). A non-zero
  /// addressSpaceLimit caps the child's virtual memory (bytes), so that a
  /// program that would grow without bound fails fast instead of taking the
  /// machine's memory.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               size_t addressSpaceLimit = 0);
  /// Kills and reaps a child that still runs, and removes the output files.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 || ended_; }
  pid_t pid() const { return pid_; }

  /// The exit status (0 to 255); 1000 + the signal's number when a signal
  /// ended the child; -1 when it has not ended within timeoutMs (it is then
  /// killed) or never started.
  int wait(int timeoutMs);
  /// Resident size of the running child in KiB, -1 when it cannot be read.
  long residentKiB() const;
  /// Peak resident size in KiB of the child that wait saw end.
  long peakResidentKiB() const { return peakKiB_; }

  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  long peakKiB_ = -1;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace testsupport
