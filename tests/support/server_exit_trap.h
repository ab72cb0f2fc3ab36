// Turns the server's process exits into exceptions for the lifetime of a scope,
// so that fatal errors can run in-process.
#pragma once

#include "server/session/reporting.h"

namespace icdserver::testing {

struct ProcessExit {
  int status;
};

class ScopedExitTrap {
 public:
  ScopedExitTrap() : previous_(setExitHook(&raise)) {}
  ~ScopedExitTrap() { setExitHook(previous_); }
  ScopedExitTrap(const ScopedExitTrap&) = delete;
  ScopedExitTrap& operator=(const ScopedExitTrap&) = delete;

 private:
  static void raise(int status) { throw ProcessExit{status}; }
  ExitHook previous_;
};

}  // namespace icdserver::testing
