// Where the object library's reports go in m16dump: standard error, with the
// program's name, so that standard output holds only the dump; in JSON mode
// also into the JSON object itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objlib/coff_reader.h"

namespace m16dump {

/// From now on the library's reports go to standard error: "m16dump: MESSAGE"
/// for a malformed or unreadable file, "m16dump: warning: MESSAGE" for the
/// rest. A malformed or unreadable file still ends the process with status 1.
void report_on_standard_error();

/// What reading an object reported.
struct read_reports {
  std::vector<std::string> warnings;
  std::string error;  ///< empty when the object was read
};

/// Reads the object at path, its reports shown on standard error as above and
/// collected in reports. Null (and reports.error set) when the file is
/// malformed or cannot be read; the process goes on.
std::unique_ptr<m16::coff_object> read_object_collecting(const std::string& path, read_reports& reports);

}  // namespace m16dump
