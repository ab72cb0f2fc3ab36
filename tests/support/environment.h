// The process environment, which tests set for the code under test
// (environment_posix.cpp, environment_win32.cpp).
#pragma once

namespace icdserver::testing {

/// Sets name to value, or removes it when value is null. (On Windows an empty
/// value removes it too.)
void setEnvironment(const char* name, const char* value);

}  // namespace icdserver::testing
