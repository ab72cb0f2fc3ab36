// Turns the library's process exits into exceptions for the lifetime of a
// scope, so that tests and fuzz targets can run the error paths in-process.
#pragma once

#include <stdexcept>
#include <string>

#include "objlib/messages.h"

namespace m16 {

struct library_exit_error : std::runtime_error {
  explicit library_exit_error(int exit_status)
      : std::runtime_error("library exit " + std::to_string(exit_status)), status(exit_status) {}
  int status;
};

class scoped_exit_trap {
 public:
  scoped_exit_trap() : previous_(set_exit_handler(&raise)) {}
  ~scoped_exit_trap() { set_exit_handler(previous_); }
  scoped_exit_trap(const scoped_exit_trap&) = delete;
  scoped_exit_trap& operator=(const scoped_exit_trap&) = delete;

 private:
  static void raise(int status) { throw library_exit_error(status); }
  exit_handler previous_;
};

}  // namespace m16
