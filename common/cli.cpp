#include "common/cli.h"

#include <cstdarg>
#include <cstdio>

#include "common/console.h"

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
  // What is wrong often quotes an argument: a console shows it as typed.
  m16console::print(stderr, "%s: ", program);
  va_list args;
  va_start(args, format);
  m16console::vprint(stderr, m16console::Encoding::native, format, args);
  va_end(args);
  m16console::write(stderr, "\n");
  return usage_hint(program);
}

}  // namespace m16cli
