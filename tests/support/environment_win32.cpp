#include "tests/support/environment.h"

#include <cstdlib>

namespace icdserver::testing {

// The C runtime's copy, which getenv reads, and the process's own; an empty
// value removes the variable.
void setEnvironment(const char* name, const char* value) { ::_putenv_s(name, value != nullptr ? value : ""); }

}  // namespace icdserver::testing
