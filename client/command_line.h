// A Windows command line from a list of arguments: Windows hands a program
// one text, and its C runtime splits it again by rules of quotes and
// backslashes; each argument is quoted so that it comes back as it was.
// Portable (a text operation), for process_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace icdclient {

/// The argument as the C runtime's splitting gives it back: as it stands
/// when it holds no blank or quote (and is not empty), else in quotes, with
/// the backslashes before a quote (or the closing one) doubled and the quote
/// escaped.
std::string quoteArgument(const std::string& argument);

/// The arguments quoted and joined by blanks.
std::string commandLine(const std::vector<std::string>& arguments);

}  // namespace icdclient
