// Runs a program to its end as a child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace m16test {

struct ProgramRun {
  int status = -1;  ///< exit status; -1 when it did not end normally or in time
  std::string out;  ///< standard output
  std::string err;  ///< standard error
};

/// Runs program with arguments (standard input empty), waits at most
/// timeoutMs (then kills it) and returns its status and output.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      int timeoutMs = 30000);

}  // namespace m16test
