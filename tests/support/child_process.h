// A program started as a child process for end-to-end tests, its standard
// output and error going to files. Every wait is bounded; a child still
// running when the object goes is killed. Its resident size can be read while
// it runs, and its peak once it has ended.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace icdserver::testing {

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
  /// Starts argv[0] with the arguments and the test's environment, changed by
  /// the given variables. A non-zero addressSpaceLimit caps the child's
  /// virtual memory (bytes), so that a program that would grow without bound
  /// fails fast instead of taking the machine's memory.
  explicit ChildProcess(std::vector<std::string> argv,
                        const std::vector<std::pair<std::string, std::string>>& environment = {},
                        size_t addressSpaceLimit = 0);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 || status_.has_value(); }
  /// The first line of standard output, without its line end; none when no
  /// whole line comes within timeoutMs.
  std::optional<std::string> firstLine(int timeoutMs = 5000) const;
  /// The exit status; -1000 when the child has not ended within timeoutMs
  /// (it goes on running), -2000 when a signal ended it.
  int wait(int timeoutMs = 10000);
  void signal(int number) const;
  /// Resident size of the running child in KiB (/proc), -1 when it cannot be read.
  long residentKiB() const;
  /// Peak resident size in KiB of the child that wait saw end, else -1.
  long peakResidentKiB() const { return peakKiB_; }
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  long peakKiB_ = -1;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace icdserver::testing
