// The command line of icdserver:
//   icdserver REQUEST_PORT EVENT_PORT SOURCE_DIR OBJECT_FILE PROGRAM_WORDS
//             [CORE_VARIANT [RAM_BANKS [SFR_BANKS [HIGH_BREAK_CELL [PC14 [PC15]]]]]]
#pragma once

#include <string>

namespace icdserver {

/// Fills the global settings from the arguments (argv[0] is the program).
/// Returns 0, or -1 when fewer than 5 arguments follow the program. Every
/// field is first reset to its default; absent positions keep theirs. A bank
/// count that is not a plain decimal number is warned about on standard error
/// and used as converted.
int parseCommandLine(int argc, const char* const* argv);

/// What is wrong with the command line, beyond what parseCommandLine looks at:
/// fewer than 5 arguments ("missing OBJECT_FILE PROGRAM_WORDS"), a port that is
/// not a plain decimal number from 1 to 65535, two equal ports, a program size
/// that is not a positive decimal number. "" when nothing is.
std::string checkCommandLine(int argc, const char* const* argv);

/// The usage text of --help.
const char* commandLineUsage();

}  // namespace icdserver
