// Runs a program under test through the shell and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace m16test {

struct command_result {
  int status = -1;  ///< exit status; -1 when the command could not run or was killed
  std::string out;
  std::string err;
};

/// Runs a shell command line with its standard error sent to err_path, and
/// gives its exit status, standard output and standard error.
inline command_result run_command(const std::string& command, const std::string& err_path) {
  command_result result;
  std::FILE* pipe = popen((command + " 2>'" + err_path + "'").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(err_path, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace m16test
