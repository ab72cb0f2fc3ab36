/*
 * Sets a variable through setenv, overwriting any earlier value, or removes it through unsetenv.
 */
#include "tests/support/environment.h"

#include <cstdlib>

namespace icdserver::testing {

void setEnvironment(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace icdserver::testing
