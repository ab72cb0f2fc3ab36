/*
 * Builds a Windows command line: each argument stays bare or is quoted so the C runtime's
 * splitting gives it back unchanged, and the results are joined by single blanks.
 */
#include "client/command_line.h"

namespace icdclient {

std::string quoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each stands for half.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  // Backslashes left at the end sit before the closing quote, so they are doubled; inner ones stay
  // single.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string commandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) {
      line += ' ';
    }
    line += quoteArgument(argument);
  }
  return line;
}

}  // namespace icdclient
