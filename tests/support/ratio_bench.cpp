/*
 * Reads the arguments in order: help and version print and end with 0, "--seconds" followed by a
 * value sets seconds, and anything else ends with usage_error's status.
 */
#include "tests/support/ratio_bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cli.h"

namespace icdserver::testing {

int readBenchArguments(int argc, char** argv, const char* program, const char* help, double& seconds) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(help, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      m16cli::print_version(program);
      return 0;
    }
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      // strtod must consume the whole argument, so "1.5x" and "" fail. "0" fails, and NaN fails
      // too because !(seconds > 0) holds for it. A trailing "--seconds" with no value counts as an
      // unknown argument.
      if (end == argv[i] || *end != '\0' || !(seconds > 0)) {
        return m16cli::usage_error(program, "--seconds wants a positive number, not '%s'", argv[i]);
      }
      continue;
    }
    return m16cli::usage_error(program, "unknown argument '%s'", argv[i]);
  }
  return -1;
}

}  // namespace icdserver::testing
