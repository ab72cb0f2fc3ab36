#include "common/cli.h"

#include <cstdarg>
#include <cstdio>

namespace m16cli {

void print_version(const char* program) {
  std::printf("%s %s\n", program, M16_VERSION);
  std::fflush(stdout);
}

int usage_hint(const char* program) {
  std::fprintf(stderr, "Try '%s --help'.\n", program);
  std::fflush(stderr);
  return kUsageStatus;
}

int usage_error(const char* program, const char* format, ...) {
  std::fprintf(stderr, "%s: ", program);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return usage_hint(program);
}

}  // namespace m16cli
