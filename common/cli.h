// Command-line conventions shared by every program of the project (see
// docs/conventions.md): "--version" prints "PROGRAM VERSION", usage errors
// print "PROGRAM: text" and "Try 'PROGRAM --help'." on standard error and exit
// with status 2.
#pragma once

#include "common/version.h"

namespace m16cli {

/// Exit status of every usage error.
constexpr int kUsageStatus = 2;

/// Prints "PROGRAM VERSION" and a line end on standard output.
void print_version(const char* program);

/// Prints the hint "Try 'PROGRAM --help'." on standard error (after usage
/// messages printed some other way). Returns kUsageStatus.
int usage_hint(const char* program);

/// Prints "PROGRAM: " and the formatted text, a line end, and the hint
/// "Try 'PROGRAM --help'." on standard error. Returns kUsageStatus.
int usage_error(const char* program, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace m16cli
