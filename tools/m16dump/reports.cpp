/*
 * Sends the object library's reports to standard error with the m16dump prefix, and during
 * read_object_collecting also into the caller's read_reports through the file-static pointer
 * collecting. read_object_collecting swaps in the collecting sink and reads under a scoped exit
 * trap, whose library_exit_error is caught as a null result. It then restores the previous sink
 * and clears the pointer.
 */
#include "tools/m16dump/reports.h"

#include <cstdio>

#include "common/console.h"
#include "objlib/exit_trap.h"
#include "objlib/messages.h"

namespace m16dump {

namespace {

read_reports* collecting = nullptr;

void show(m16::report_kind kind, const char* message) {
  m16console::print(stderr, "m16dump: %s%s\n", kind == m16::report_kind::warning ? "warning: " : "", message);
}

void show_and_collect(m16::report_kind kind, const char* message) {
  show(kind, message);
  if (collecting == nullptr) {
    return;
  }
  if (kind == m16::report_kind::warning) {
    collecting->warnings.emplace_back(message);
  } else {
    collecting->error = message;
  }
}

}  // namespace

void report_on_standard_error() { m16::set_report_sink(show); }

std::unique_ptr<m16::coff_object> read_object_collecting(const std::string& path, read_reports& reports) {
  collecting = &reports;
  const m16::report_sink previous = m16::set_report_sink(show_and_collect);
  std::unique_ptr<m16::coff_object> object;
  {
    // The trap's scope closes before the sink is restored, so the sink change outlasts the whole
    // read.
    const m16::scoped_exit_trap trap;
    try {
      object = m16::read_object_file(path);
    } catch (const m16::library_exit_error&) {
      object.reset();
    }
  }
  m16::set_report_sink(previous);
  collecting = nullptr;
  // A failed read that reported nothing still gets an error text, so the caller never sees a null
  // object with an empty error.
  if (!object && reports.error.empty()) {
    reports.error = path + ": cannot be read";
  }
  return object;
}

}  // namespace m16dump
