// A program started as a child process for end-to-end tests, its standard
// output and error going to files. Every wait is bounded; a child still
// running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace icdserver::testing {

class ChildProcess {
 public:
  /// Starts argv[0] with the arguments and the test's environment, changed by
  /// the given variables.
  explicit ChildProcess(std::vector<std::string> argv,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});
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
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace icdserver::testing
