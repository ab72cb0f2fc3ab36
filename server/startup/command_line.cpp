/*
 * Turns the server's positional arguments into the shared settings, checks the required ones, and
 * supplies the usage text. parseCommandLine does no checking of its own: it converts whatever
 * stands in each position and reports only too few arguments. checkCommandLine judges the same
 * argv separately and returns a message, or an empty string when nothing is wrong. Optional
 * arguments change settings only when they match an exact word, and later positions override
 * earlier ones.
 */
#include "server/startup/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

/// Leading-digits conversion (optional blanks and sign, then digits; 0 when
/// there are none), held to the range of int instead of overflowing.
int leadingInt(const char* text) {
  // On overflow strtol gives LONG_MAX or LONG_MIN. Where long is wider than int, these checks
  // clamp, so "99999999999" becomes INT_MAX.
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

long bankCount(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // A text with no digits, or with characters after them, only prints the notice. The
  // leading-digits value is still returned, and it is 0 when there are no digits.
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "Command parse Faile ,BANKs need be  decimal.\n");
    std::fflush(stderr);
  }
  return value;
}

bool is(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

/// The value of a plain decimal number (digits only, leading zeros allowed),
/// or -1 when the text is something else or exceeds INT_MAX.
long plainDecimal(const char* text) {
  if (*text == '\0') {
    return -1;
  }
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return -1;
    }
    // Checked before the step: on Windows a long is no wider than an int.
    const int digit = *p - '0';
    // The check runs before the multiplication. With value 214748364, digit 7 gives (INT_MAX-7)/10
    // = 214748364, which is not greater, so 2147483647 is accepted. Digit 8 gives 214748363, so
    // the text is refused.
    if (value > (INT_MAX - digit) / 10) {
      return -1;
    }
    value = value * 10 + digit;
  }
  return value;
}

// Index i names argv[i+1]: positions 1 to 5 map to entries 0 to 4.
constexpr const char* REQUIRED_NAMES[] = {"REQUEST_PORT", "EVENT_PORT", "SOURCE_DIR", "OBJECT_FILE", "PROGRAM_WORDS"};

}  // namespace

int parseCommandLine(int argc, const char* const* argv) {
  // The reset comes first, so any field that no argument sets keeps its default, including on the
  // -1 return.
  settings = ServerSettings{};
  if (argc < 6) {
    return -1;
  }
  settings.requestPort = leadingInt(argv[1]);
  settings.eventPort = leadingInt(argv[2]);
  settings.sourceDir = argv[3];
  settings.objectPath = argv[4];
  settings.programMemorySize = leadingInt(argv[5]);
  // Only the exact words "01" and "02" take effect, and "02" alone adds banked RAM. Any other CORE
  // text leaves breakCell and bankedRam at their defaults.
  if (argc > 6 && (is(argv[6], "01") || is(argv[6], "02"))) {
    settings.breakCell = 0x6E;
    settings.bankedRam = is(argv[6], "02");
  }
  if (argc > 7) {
    settings.ramBankCount = bankCount(argv[7]);
  }
  if (argc > 8) {
    settings.sfrBankCount = bankCount(argv[8]);
  }
  // This runs after the CORE check, so HIGH_BREAK "1" replaces a 0x6E from CORE with 0x16E.
  if (argc > 9 && is(argv[9], "1")) {
    settings.breakCell = 0x16E;
  }
  if (argc > 10 && is(argv[10], "1")) {
    settings.pcHighMask = 0x3F;
  }
  // This runs after PC14, so when both are "1" the mask ends at 0x7F.
  if (argc > 11 && is(argv[11], "1")) {
    settings.pcHighMask = 0x7F;
  }
  return 0;
}

std::string checkCommandLine(int argc, const char* const* argv) {
  if (argc < 6) {
    std::string missing = "missing";
    // The names start at the first position that is absent. With argc 3 the text is "missing
    // SOURCE_DIR OBJECT_FILE PROGRAM_WORDS"; with argc 0 or 1 all five names are listed.
    for (int i = argc < 1 ? 0 : argc - 1; i < 5; ++i) {
      missing += ' ';
      missing += REQUIRED_NAMES[i];
    }
    return missing;
  }
  // Ports must be plain digits. "0080" passes as 80, while " 80", "+80" and "80x" are refused.
  for (const int position : {1, 2}) {
    const long port = plainDecimal(argv[position]);
    if (port < 1 || port > 65535) {
      return std::string("invalid ") + REQUIRED_NAMES[position - 1] + " '" + argv[position] +
             "': expected a port number from 1 to 65535";
    }
  }
  // The ports are compared by value, so "080" and "80" count as the same port.
  if (plainDecimal(argv[1]) == plainDecimal(argv[2])) {
    return std::string("REQUEST_PORT and EVENT_PORT are both ") + std::to_string(plainDecimal(argv[1])) +
           ": the two channels need two ports";
  }
  // Zero fails this check, and so does a text that is not a plain number, since plainDecimal gives
  // -1 for it.
  if (plainDecimal(argv[5]) < 1) {
    return std::string("invalid PROGRAM_WORDS '") + argv[5] + "': expected a positive number of words";
  }
  // The optional arguments from position 6 on are not checked here.
  return "";
}

const char* commandLineUsage() {
  return "Usage: icdserver REQUEST_PORT EVENT_PORT SOURCE_DIR OBJECT_FILE PROGRAM_WORDS\n"
         "                 [CORE [RAM_BANKS [SFR_BANKS [HIGH_BREAK [PC14 [PC15]]]]]]\n"
         "       icdserver --help | --version\n"
         "\n"
         "The debug server of one IDE session. It listens on REQUEST_PORT (commands\n"
         "and replies) and EVENT_PORT (events), waits up to 10 s for the IDE to\n"
         "connect to each, finds the in-circuit debugger on a serial port, loads the\n"
         "debug information of OBJECT_FILE and the equate files of SOURCE_DIR, and\n"
         "serves the IDE until it stops the session.\n"
         "\n"
         "  REQUEST_PORT, EVENT_PORT  two different TCP ports, 1 to 65535\n"
         "  PROGRAM_WORDS  program memory size in words, a positive number\n"
         "  CORE           \"01\": break cell 0x6E; \"02\": the same and banked RAM\n"
         "  RAM_BANKS      general-purpose RAM banks (default 2)\n"
         "  SFR_BANKS      special-function-register banks (default 1)\n"
         "  HIGH_BREAK     \"1\": break cell 0x16E\n"
         "  PC14, PC15     \"1\": 14-bit or 15-bit program counter (default 13-bit)\n"
         "\n"
         "Environment: ICDSERVER_BIND_ADDRESS, the IPv4 address to listen on\n"
         "(default 127.0.0.1, the IDE's own machine only); ICD_SERIAL_PORTS, the\n"
         "serial devices to probe for the in-circuit debugger (POSIX).\n"
         "\n"
         "Exit status:\n"
         "  0    the session ended: stop command, either connection closed, or a\n"
         "       first command other than start (also after --help and --version)\n"
         "  1    the object file is malformed or cannot be read: its message on\n"
         "       standard error (\"error: ...\" also on standard output), and\n"
         "       stoped$unexpected to the IDE; or the console could not be set up\n"
         "       (\"Fatal Error: MFC initialization failed\")\n"
         "  255  a fatal error (-1): its message on standard error, and\n"
         "       stoped$unexpected to the IDE when it is connected. A bad command\n"
         "       line is one: \"Command Parse Faile!\", then what is wrong\n";
}

}  // namespace icdserver
