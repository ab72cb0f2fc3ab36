// A small debugged program for tests that start the server: a COFF object
// with a few code words, line entries of main.c and a data variable.
#pragma once

#include <string>

namespace icdserver::testing {

/// Writes the object as DIR/program.cof (creating DIR) and returns its path.
std::string writeSampleProgram(const std::string& dir);

}  // namespace icdserver::testing
