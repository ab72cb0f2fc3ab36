// Message output of the object-file library: the error report that ends the
// process, the warning report that does not, and bounded formatting.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace m16 {

/// Longest report text, without its terminating NUL; longer texts are cut.
constexpr size_t MESSAGE_MAX = 511;

/// Reports raised so far (nothing in the library reads them).
extern uint32_t error_count;
extern uint32_t warning_count;

/// Reports "error: MESSAGE" (on standard output unless a sink says otherwise)
/// and ends the process with status 1 through library_exit.
[[noreturn]] void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// From now on, running out of memory is reported as an error ("out of
/// memory", through the report sink) and ends the process with status 1
/// through library_exit, as a malformed object does, instead of an abort. For
/// programs that read objects (m16dump).
void report_out_of_memory_as_error();

/// Reports "warning: MESSAGE" (on standard output unless a sink says
/// otherwise) and returns.
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// What a report is about: a fault of the object (error, warning), or a file
/// that cannot be read at all.
enum class report_kind { error, warning, unreadable };

/// Where reports go. The default, print_report, writes errors and warnings on
/// standard output as "error: MESSAGE" and "warning: MESSAGE", and unreadable
/// files on standard error as "MESSAGE". A program that shows reports its own
/// way installs a sink of its own; error and unreadable reports still end the
/// process through library_exit(1) once the sink returns.
using report_sink = void (*)(report_kind kind, const char* message);
/// Installs sink (null: the default) and returns the previous one.
report_sink set_report_sink(report_sink sink);
void print_report(report_kind kind, const char* message);

/// A file that cannot be read: reports "PATH: REASON" (unreadable) and ends
/// the process with status 1 through library_exit.
[[noreturn]] void report_unreadable(const std::string& path, const char* reason);

/// printf into buffer[size]: the whole text when it fits, else its first
/// size - 1 characters; always NUL-terminated when size > 0. Returns the length
/// of the whole text, or -1 when it cannot be produced.
int format_bounded(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vformat_bounded(char* buffer, size_t size, const char* format, va_list args);

/// A broken internal invariant (a programming error, never bad input): prints
/// "FILE:LINE: FUNCTION: assertion "EXPRESSION" failed" on standard error and
/// aborts, in every build type (an assert() would vanish under NDEBUG).
[[noreturn]] void check_failed(const char* file, int line, const char* function, const char* expression);

/// Checks an invariant in every build type; text is the assertion's wording.
#define M16_CHECK(condition, text)                                 \
  do {                                                             \
    if (!(condition)) {                                            \
      ::m16::check_failed(M16_FILE_NAME, __LINE__, __func__, text); \
    }                                                              \
  } while (false)

/// The source file's name without its directories.
#define M16_FILE_NAME (__builtin_strrchr("/" __FILE__, '/') + 1)

/// Where the library goes when it must end the process (bad object file,
/// unreadable file). The default calls std::exit. A replacement must not return
/// (tests and fuzz targets throw an exception instead); if it does, the process
/// ends anyway.
using exit_handler = void (*)(int status);
exit_handler set_exit_handler(exit_handler handler);
[[noreturn]] void library_exit(int status);

}  // namespace m16
