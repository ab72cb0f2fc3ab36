#include "server/startup/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

/// Leading-digits conversion (optional blanks and sign, then digits; 0 when
/// there are none), held to the range of int instead of overflowing.
int leadingInt(const char* text) {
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
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "Command parse Faile ,BANKs need be  decimal.\n");
    std::fflush(stderr);
  }
  return value;
}

bool is(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

}  // namespace

int parseCommandLine(int argc, const char* const* argv) {
  settings = ServerSettings{};
  if (argc < 6) {
    return -1;
  }
  settings.requestPort = leadingInt(argv[1]);
  settings.eventPort = leadingInt(argv[2]);
  settings.sourceDir = argv[3];
  settings.objectPath = argv[4];
  settings.programMemorySize = leadingInt(argv[5]);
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
  if (argc > 9 && is(argv[9], "1")) {
    settings.breakCell = 0x16E;
  }
  if (argc > 10 && is(argv[10], "1")) {
    settings.pcHighMask = 0x3F;
  }
  if (argc > 11 && is(argv[11], "1")) {
    settings.pcHighMask = 0x7F;
  }
  return 0;
}

const char* commandLineUsage() {
  return "usage: icdserver REQUEST_PORT EVENT_PORT SOURCE_DIR OBJECT_FILE PROGRAM_WORDS\n"
         "                 [CORE [RAM_BANKS [SFR_BANKS [HIGH_BREAK [PC14 [PC15]]]]]]\n"
         "\n"
         "The debug server of one IDE session. It listens on REQUEST_PORT (commands\n"
         "and replies) and EVENT_PORT (events), waits up to 10 s for the IDE to\n"
         "connect to each, finds the in-circuit debugger on a serial port, loads the\n"
         "debug information of OBJECT_FILE and the equate files of SOURCE_DIR, and\n"
         "serves the IDE until it stops the session.\n"
         "\n"
         "  PROGRAM_WORDS  program memory size in words\n"
         "  CORE           \"01\": break cell 0x6E; \"02\": the same and banked RAM\n"
         "  RAM_BANKS      general-purpose RAM banks (default 2)\n"
         "  SFR_BANKS      special-function-register banks (default 1)\n"
         "  HIGH_BREAK     \"1\": break cell 0x16E\n"
         "  PC14, PC15     \"1\": 14-bit or 15-bit program counter (default 13-bit)\n"
         "\n"
         "Environment: ICDSERVER_BIND_ADDRESS, the IPv4 address to listen on\n"
         "(default 127.0.0.1, the IDE's own machine only).\n"
         "Exit status: 0 when the session ends, 255 (-1) after a fatal error.\n";
}

}  // namespace icdserver
