// m16dump's command line: what to do, and the usage text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace m16dump {

enum class mode {
  dump,         ///< FILE: the readable dump (or the parts chosen)
  json,         ///< --json FILE
  lines,        ///< --lines OBJECT [SOURCEDIR]
  words,        ///< --words OBJECT
  variables,    ///< --variables OBJECT SOURCEDIR
  decode,       ///< --decode WORD...
  decode_all,   ///< --decode-all
  help,         ///< --help
  version,      ///< --version
  usage_error,  ///< wrong usage: the message is already printed
};

struct command {
  mode what = mode::usage_error;
  unsigned parts = 0;                 ///< dump_part bits of the readable dump
  std::vector<std::string> operands;  ///< FILE, OBJECT [SOURCEDIR], or WORD...
};

/// Reads the arguments (argv[0] is the program). On wrong usage prints
/// "m16dump: WHAT" and "Try 'm16dump --help'." on standard error and returns
/// mode::usage_error.
command parse_command_line(int argc, char** argv);

/// Prints the text of --help.
void print_usage(std::FILE* out);

}  // namespace m16dump
