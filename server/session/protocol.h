// The IDE's text protocol: a command word of lower-case letters, identified
// only by the sum of its letter codes, followed by '$'-separated fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace icdserver {

/// Positions in the command table; the comment gives the word sum.
enum CommandIndex : int {
  CMD_SET_BREAKPOINT_AT_LINE = 0,  // 517
  CMD_CLEAR_BREAKPOINT = 1,        // 519
  CMD_HALT = 2,                    // 425 "halt"
  CMD_RAM_LISTING = 3,             // 320
  CMD_READ_DATA_RANGE = 4,         // 435
  CMD_RAM_LISTING_MODE2 = 5,       // 642
  CMD_CURRENT_POSITION = 6,        // 523
  CMD_CURRENT_FILE = 7,            // 625
  CMD_READ_EEPROM = 8,             // 759
  CMD_READ_DATA_EEPROM = 9,        // 859
  CMD_CORE_REGISTERS = 10,         // 990
  CMD_SET_VOLTAGE = 11,            // 1326
  CMD_RESET = 12,                  // 547 "reset"
  CMD_RUN = 13,                    // 341 "run"
  CMD_WRITE_DATA_BYTE = 14,        // 652
  CMD_NO_OPERATION = 15,           // 665
  CMD_START = 16,                  // 558 "start"
  CMD_STEP_INTO = 17,              // 886 "stepinto"
  CMD_STEP_OUT = 18,               // 788 "stepout"
  CMD_STEP_OVER = 19,              // 888 "stepover"
  CMD_STOP = 20,                   // 454 "stop"
  CMD_WATCH_VARIABLE = 21,         // 535
  CMD_REFRESH_MODE1 = 22,          // 754
  CMD_REFRESH_MODE2 = 23,          // 854
  CMD_SET_BREAKPOINT_AT_ADDRESS = 24,  // 614
  CMD_PROGRAM_COUNTER = 25,        // 875
  CMD_WRITE_CORE_REGISTER = 26,    // 765
  CMD_UNKNOWN = 27,                // any other sum
};
constexpr int COMMAND_COUNT = 27;  ///< known commands; CMD_UNKNOWN follows them

/// A first word of this sum is a prefix: the command word follows it after
/// exactly one separating character.
constexpr int PREFIX_SUM = 557;

struct LetterSum {
  int sum;     ///< sum of the counted letters' codes; 0 when the text starts with no 'a'..'z'
  size_t end;  ///< position just after the counted word
};

/// Sums the leading run of 'a'..'z'; after a prefix word, skips one character
/// (none at the end of the text) and sums the next run instead.
LetterSum letterSum(std::string_view text);

/// The word sum of a command index (0..26).
int commandSum(int index);

/// The command index of chunk (CMD_UNKNOWN when the sum is in no row). For a
/// known command, arguments becomes the rest of the chunk after the word;
/// for an unknown one it is left as it was. The chunk is read up to its
/// first zero byte.
int decodeCommand(std::string_view chunk, std::string& arguments);

/// The argument text of the command being run, as decodeCommand filled it.
/// Any length: the receive thread bounds a chunk to RECEIVE_MAX bytes.
extern std::string argumentText;

/// Fields of the last tokenised argument text, in order. It holds every field,
/// however many there are, so that handlers see the true count and reject a
/// command with too many fields instead of acting on a cut-down one.
extern std::vector<std::string> tokenTable;

/// Splits arguments at '$', CR and LF (up to its first zero byte) into
/// tokenTable, skipping empty fields, and returns the number of fields.
int tokenizeArguments(std::string_view arguments);

/// Field index (0-based) of tokenTable, or an empty text beyond the last.
const std::string& tokenField(size_t index);

}  // namespace icdserver
