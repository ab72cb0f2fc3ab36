/*
 * Turns icdsim's arguments into an Options value plus the Action that main takes next, and derives
 * the target's break cell, PC mask and data layout from those options. parseOptions reads the
 * arguments once, left to right. Flags set a bool, value options are found in VALUE_OPTIONS, whose
 * take functions parse and range-check into Options, and fault options are handed to parseFault
 * along with options.faults. Checks that involve two options run only after the loop, so their
 * order on the command line does not matter. breakCellOf, pcHighMaskOf and bankedOf read only the
 * finished Options.
 */
#include "sim/options.h"

#include <cstring>

#include "sim/text_numbers.h"

namespace icdsim {

namespace {

// Some ranges given here, such as RAM banks 0..32, are the same limits that VALUE_OPTIONS passes
// to its parsers, so a change to one should be made to both.
const char USAGE[] =
    "Usage: icdsim [OPTION]...\n"
    "       icdsim --help | --version\n"
    "A virtual in-circuit debugger: a morvak16 target behind the ICD's serial\n"
    "protocol, on a pseudo-terminal or (--listen; on Windows always) a TCP port.\n"
    "The terminal's path, or tcp:HOST:PORT, is printed alone on the first line\n"
    "of standard output; let icdserver find it with ICD_SERIAL_PORTS=THAT.\n"
    "Runs until SIGINT, SIGTERM or SIGHUP (Ctrl-C or Ctrl-Break on Windows).\n"
    "\n"
    "Target (the same settings as icdserver's positions 5 to 11):\n"
    "  --object FILE         program memory from a COFF object (default: empty)\n"
    "  --program-words N     program memory in words (default: the object's\n"
    "                        processor's, else 4096); the last 8 are reserved\n"
    "  --core TEXT           \"01\": break cell 0x6E; \"02\": the same and the banked\n"
    "                        data layout; anything else: flat layout, break cell 0x7E\n"
    "  --ram-banks N         RAM banks, 0..32 (default 2)\n"
    "  --sfr-banks N         SFR banks, 0..32 (default 1)\n"
    "  --high-break          break cell at 0x16E\n"
    "  --pc14, --pc15        a 14- or 15-bit program counter (default 13)\n"
    "  --eeprom FILE         EEPROM contents: 16-bit words, low byte first; the\n"
    "                        file's size is the EEPROM's\n"
    "  --eeprom-words N      EEPROM size in words (default 256, or the file's)\n"
    "  --supply VOLTS        supply voltage before the host sets one (default 5.0)\n"
    "  --mips N              execute N million instructions a second (default 0:\n"
    "                        as fast as possible)\n"
    "\n"
    "Line:\n"
    "  --listen [HOST:]PORT  serve a TCP port instead of a pseudo-terminal, one\n"
    "                        host connection at a time; HOST defaults to\n"
    "                        127.0.0.1 (an IPv6 address goes in brackets), PORT 0\n"
    "                        takes a free one (Windows default: 127.0.0.1:0).\n"
    "                        No authentication, no encryption: whoever reaches\n"
    "                        the port drives the target\n"
    "  --link PATH           also make PATH a symbolic link to the terminal\n"
    "  --exit-on-hangup      end when the host closes the port after using it\n"
    "  --trace FILE          log every byte both ways, with time stamps\n"
    "\n"
    "Reports, written when icdsim ends (with --object):\n"
    "  --coverage FILE       an lcov tracefile of the source lines and routines\n"
    "                        executed (genhtml makes it a web page)\n"
    "  --profile FILE        instructions executed per routine and per address\n"
    "  --source-dir DIR      the coverage names source files by their path in DIR\n"
    "                        (or its parent) and leaves out those not found there\n"
    "                        (library code)\n"
    "\n"
    "Faults (requests and answers counted from 1):\n"
    "  --corrupt-answer N[,TIMES]  answer N goes out with a wrong checksum\n"
    "  --wrong-echo N[,TIMES]      the ACK of answer N is echoed with 0x15\n"
    "  --withhold-ack N[,TIMES]    request N gets no acknowledgement, no answer\n"
    "  --silent-after N            ignore every request and probe after N requests\n"
    "  --wrong-status CODE         refuse every request of this code (status 'E')\n"
    "  --hang-up-after N           close the line at the next request or probe\n"
    "                              after N requests, and end\n"
    "\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  ended by SIGINT, SIGTERM or SIGHUP, by the host's hang-up\n"
    "     (--exit-on-hangup) or by the hang-up fault\n"
    "  1  a file cannot be read, the object is malformed, the pseudo-terminal,\n"
    "     the TCP port or the link cannot be made, the line fails, or a report\n"
    "     cannot be written\n"
    "  2  wrong usage\n";

// One option that takes a value: take stores the parsed value in Options and returns false for
// unacceptable text, which parseOptions reports as "invalid value".
struct ValueOption {
  const char* name;
  bool (*take)(Options& o, const std::string& value);
};

// On failure into is left as it was, so a default such as ramBanks 2 stays, although the usage
// error that follows ends the run anyway.
bool takeCount(const std::string& value, long min, long max, int& into) {
  const auto n = parseInteger(value, min, max);
  if (n) into = static_cast<int>(*n);
  return n.has_value();
}

// Unlike takeCount, this assigns even on failure, which leaves into empty; a later valid repeat of
// the option replaces the value.
bool takeLong(const std::string& value, long min, long max, std::optional<long>& into) {
  into = parseInteger(value, min, max);
  return into.has_value();
}

/// [HOST:]PORT; a bare port listens on the loopback address.
bool takeEndpoint(const std::string& value, std::optional<m16net::Endpoint>& into) {
  // The host used when the value is a bare port number.
  m16net::Endpoint endpoint{"127.0.0.1", 0};
  const auto port = parseInteger(value, 0, 65535);
  if (!port && !m16net::parseEndpoint(value, endpoint)) {
    return false;
  }
  if (port) {
    endpoint.port = static_cast<int>(*port);
  }
  into = endpoint;
  return true;
}

// Same pattern as takeCount: into is kept on failure and the result reports success.
bool takeDouble(const std::string& value, double min, double max, double& into) {
  const auto v = parseDecimal(value, min, max);
  if (v) into = *v;
  return v.has_value();
}

// String options refuse an empty value, so "--object=" is a usage error, and --core takes any
// text. Numeric limits: program-words 8..0x8000, eeprom-words 0..0x10000, and supply 0..25.5, so
// that main's supply times ten fits a uint8_t (25.5 gives 255).
const ValueOption VALUE_OPTIONS[] = {
    {"object", [](Options& o, const std::string& v) { o.object = v; return !v.empty(); }},
    {"program-words", [](Options& o, const std::string& v) { return takeLong(v, 8, 0x8000, o.programWords); }},
    {"core", [](Options& o, const std::string& v) { o.core = v; return true; }},
    {"ram-banks", [](Options& o, const std::string& v) { return takeCount(v, 0, 32, o.ramBanks); }},
    {"sfr-banks", [](Options& o, const std::string& v) { return takeCount(v, 0, 32, o.sfrBanks); }},
    {"eeprom", [](Options& o, const std::string& v) { o.eepromFile = v; return !v.empty(); }},
    {"eeprom-words", [](Options& o, const std::string& v) { return takeLong(v, 0, 0x10000, o.eepromWords); }},
    {"supply", [](Options& o, const std::string& v) { return takeDouble(v, 0, 25.5, o.supply); }},
    {"mips", [](Options& o, const std::string& v) { return takeDouble(v, 0, 1e6, o.mips); }},
    {"trace", [](Options& o, const std::string& v) { o.trace = v; return !v.empty(); }},
    {"link", [](Options& o, const std::string& v) { o.link = v; return !v.empty(); }},
    {"listen", [](Options& o, const std::string& v) { return takeEndpoint(v, o.listen); }},
    {"coverage", [](Options& o, const std::string& v) { o.coverage = v; return !v.empty(); }},
    {"profile", [](Options& o, const std::string& v) { o.profile = v; return !v.empty(); }},
    {"source-dir", [](Options& o, const std::string& v) { o.sourceDir = v; return !v.empty(); }},
};

}  // namespace

const char* usageText() { return USAGE; }

// The first Help, Version or error returns at once, so "--help --bogus" prints help while "--bogus
// --help" is a usage error. A repeated option overwrites the earlier value.
Action parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // Only the first "--" ends the options. Every argument after it, including "--help" or a
    // second "--", is unexpected, because icdsim takes no operands.
    if (arg == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    // "-h" is the only short option; any other argument without a leading "--" fails the test
    // below.
    if (arg == "-h" && !optionsEnded) {
      return Action::Help;
    }
    if (optionsEnded || arg.rfind("--", 0) != 0) {
      error = "unexpected argument '" + arg + "'";
      return Action::UsageError;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> inlineValue;
    // The split is at the first '=', so "--link=a=b" has the value "a=b"; an inline value may be
    // empty and is then judged by the option's take function.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "help" || name == "version") {
      return name == "help" ? Action::Help : Action::Version;
    }
    bool* flag = name == "high-break"       ? &options.highBreak
                 : name == "pc14"           ? &options.pc14
                 : name == "pc15"           ? &options.pc15
                 : name == "exit-on-hangup" ? &options.exitOnHangup
                                            : nullptr;
    // A flag written with "=value" is refused rather than ignored.
    if (flag != nullptr) {
      if (inlineValue) {
        error = "--" + name + " takes no value";
        return Action::UsageError;
      }
      *flag = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& o : VALUE_OPTIONS) {
      if (name == o.name) option = &o;
    }
    // Fault names are recognised apart from the table, and their values are parsed by parseFault
    // into options.faults.
    const bool fault = isFaultOption(name);
    if (option == nullptr && !fault) {
      error = "unknown option '--" + name + "'";
      return Action::UsageError;
    }
    // Without "=value" the next argument is taken whole as the value, even when it starts with
    // "--": "--trace --pc14" traces to a file named "--pc14".
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = "--" + name + " needs a value";
        return Action::UsageError;
      }
      inlineValue = argv[++i];
    }
    if (fault) {
      if (!parseFault(name, *inlineValue, options.faults, error)) {
        return Action::UsageError;
      }
    } else if (!option->take(options, *inlineValue)) {
      error = "invalid value '" + *inlineValue + "' for --" + name;
      return Action::UsageError;
    }
  }
  // This check and the next run after every argument is read, so "--link P --listen 0" and
  // "--listen 0 --link P" are refused alike.
  if (options.listen && !options.link.empty()) {
    error = "--link names the pseudo-terminal, which --listen does not make";
    return Action::UsageError;
  }
  // The reports map executed addresses to source through the object, so without --object they
  // would have nothing to name.
  if ((!options.coverage.empty() || !options.profile.empty()) && options.object.empty()) {
    error = "--coverage and --profile need the program (--object)";
    return Action::UsageError;
  }
  return Action::Serve;
}

// --high-break wins over --core: "--core 01 --high-break" gives 0x16E.
uint16_t breakCellOf(const Options& options) {
  if (options.highBreak) return 0x16E;
  if (options.core == "01" || options.core == "02") return 0x6E;
  return 0x7E;
}

// --pc15 wins when both widths are given. Each wider counter keeps one more high bit: 0x1F, 0x3F,
// 0x7F for 13, 14 and 15 bits.
uint8_t pcHighMaskOf(const Options& options) {
  if (options.pc15) return 0x7F;
  if (options.pc14) return 0x3F;
  return 0x1F;
}

// Only "02" is banked; "01" shares its break cell 0x6E but keeps the flat layout.
bool bankedOf(const Options& options) { return options.core == "02"; }

}  // namespace icdsim
