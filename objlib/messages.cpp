#include "objlib/messages.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/console.h"

namespace m16 {

uint32_t error_count = 0;
uint32_t warning_count = 0;

namespace {

exit_handler current_exit_handler = nullptr;
report_sink current_sink = nullptr;

void send_report(report_kind kind, const char* message) {
  (current_sink != nullptr ? current_sink : print_report)(kind, message);
}

void format_report(report_kind kind, const char* format, va_list args) {
  char message[MESSAGE_MAX + 1];
  vformat_bounded(message, sizeof message, format, args);
  send_report(kind, message);
}

}  // namespace

report_sink set_report_sink(report_sink sink) {
  report_sink previous = current_sink;
  current_sink = sink;
  return previous;
}

void print_report(report_kind kind, const char* message) {
  switch (kind) {
    case report_kind::error:
      m16console::print(stdout, "error: %s\n", message);
      break;
    case report_kind::warning:
      m16console::print(stdout, "warning: %s\n", message);
      break;
    case report_kind::unreadable:
      m16console::print(stderr, "%s\n", message);
      break;
  }
}

void report_unreadable(const std::string& path, const char* reason) {
  // Not cut to MESSAGE_MAX: a path may be long, and it is what the user needs.
  send_report(report_kind::unreadable, (path + ": " + reason).c_str());
  library_exit(1);
}

exit_handler set_exit_handler(exit_handler handler) {
  exit_handler previous = current_exit_handler;
  current_exit_handler = handler;
  return previous;
}

void library_exit(int status) {
  if (current_exit_handler != nullptr) {
    current_exit_handler(status);
  }
  std::exit(status);
}

void report_error(const char* format, ...) {
  ++error_count;
  va_list args;
  va_start(args, format);
  format_report(report_kind::error, format, args);
  va_end(args);
  library_exit(1);
}

void report_out_of_memory_as_error() {
  // The new-handler runs where an allocation failed; the report needs no
  // memory of its own (its text is formatted on the stack).
  std::set_new_handler([] { report_error("out of memory"); });
}

void report_warning(const char* format, ...) {
  ++warning_count;
  va_list args;
  va_start(args, format);
  format_report(report_kind::warning, format, args);
  va_end(args);
}

void check_failed(const char* file, int line, const char* function, const char* expression) {
  std::fprintf(stderr, "%s:%d: %s: assertion \"%s\" failed\n", file, line, function, expression);
  std::fflush(stderr);
  std::abort();
}

int vformat_bounded(char* buffer, size_t size, const char* format, va_list args) {
  // One vsnprintf does the whole job: it writes the prefix that fits,
  // terminates it, and returns the length of the whole text. Formatting only
  // once matters: the disassembler formats every program word through here.
  const int length = std::vsnprintf(size > 0 ? buffer : nullptr, size, format, args);
  if (length < 0) {
    if (size > 0) {
      buffer[0] = '\0';
    }
    return -1;
  }
  return length;
}

int format_bounded(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vformat_bounded(buffer, size, format, args);
  va_end(args);
  return length;
}

}  // namespace m16
