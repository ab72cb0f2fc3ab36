/*
 * Holds icdclient's usage text and turns its argv into an Options. parseOptions walks the
 * arguments once, setting fields and taking their values through two local helpers. It then checks
 * the pairings that no single option can judge: either --launch or both ports, --object only
 * without --launch, the simulator options only with --launch, and coverage and profile only with
 * --sim. Last, it fills in fields that no option sets directly: icdsim's extra arguments, its end
 * wait and the default source directories. The first error found ends parsing with false and a
 * message in error.
 */
#include "client/cli/options.h"

#include <cstring>

#include "client/cli/verbs.h"

namespace icdclient {

// The whole text is one literal, so --help prints it with a single fputs. Nothing ties it to the
// checks in parseOptions, so a new option needs an entry in both.
const char* usageText() {
  return "Usage: icdclient --request-port N --event-port N [--host ADDRESS] [OPTIONS]\n"
         "       icdclient --launch OBJECT SOURCEDIR [--sim] [LAYOUT] [OPTIONS]\n"
         "       icdclient --help | --version\n"
         "\n"
         "A command-line debugger for icdserver: connects to a running server, or\n"
         "starts one (--launch) on free loopback ports, and with --sim the virtual\n"
         "ICD icdsim behind it. Everything it starts ends with it.\n"
         "\n"
         "Connecting:\n"
         "  --request-port N, --event-port N   the server's two ports\n"
         "  --host ADDRESS                     the server's address (default 127.0.0.1)\n"
         "  --launch OBJECT SOURCEDIR          start icdserver for OBJECT and SOURCEDIR\n"
         "  --object OBJECT                    the program a running server debugs (for\n"
         "                                     source-line steps; --launch gives it)\n"
         "  --force                            go on although SOURCEDIR holds none of\n"
         "                                     the program's source files\n"
         "  --sim                              start icdsim and let the server find it\n"
         "  --server-program PATH, --sim-program PATH\n"
         "                                     the programs to start (default: beside\n"
         "                                     icdclient, else from PATH)\n"
         "Layout of the target (with --launch; passed to icdserver and icdsim):\n"
         "  --words N        program memory in words (default 8192)\n"
         "  --core 01|02     break cell 0x6E; 02 also banked RAM\n"
         "  --ram-banks N, --sfr-banks N      RAM and SFR banks (server defaults 2, 1)\n"
         "  --high-break     break cell 0x16E\n"
         "  --pc14, --pc15   a 14- or 15-bit program counter (default 13)\n"
         "Running:\n"
         "  -x SCRIPT        run SCRIPT's commands first (repeatable)\n"
         "  --batch          leave after the scripts (or run standard input as one)\n"
         "  --echo           print each script command before its output\n"
         "  --raw            send lines as protocol text, as typed; show replies raw\n"
         "  --source-dir DIR look source files up in DIR (default: SOURCEDIR and its\n"
         "                   parent with --launch, else .)\n"
         "  --timeout S      wait at most S seconds for a reply (default 10)\n"
         "  --step-timeout S scripts wait at most S seconds for a stop after run,\n"
         "                   the steps, finish, reset, halt (default 10; 0: no limit)\n"
         "  --verbose        show the server's console messages, and its original\n"
         "                   words beside the plain ones\n"
         "  --help, --version\n"
         "Firmware tests (scripts with 'test NAME' and 'expect' lines):\n"
         "  --junit FILE     write a JUnit XML report of the scripts' test cases\n"
         "  --stop-on-failure  end the run at the first failing test case\n"
         "  --coverage FILE  (with --launch --sim) icdsim writes an lcov tracefile of\n"
         "                   the source lines executed when the session ends\n"
         "  --profile FILE   (with --launch --sim) icdsim writes the instructions\n"
         "                   executed per routine and per address\n"
         "\n"
         "step and next move by source line, stepi and nexti (si, ni) by\n"
         "instruction. In a script, run, the steps, finish, reset and halt wait for\n"
         "the stop before the next line. A failing command or expect fails its test\n"
         "case and the script goes on with the next one; outside test cases it ends\n"
         "the script. Type 'help' at the prompt for the commands.\n"
         "\n"
         "Exit status:\n"
         "  0    the session ended as asked: quit, Ctrl-D, the end of the scripts or\n"
         "       of the input (also after --help and --version)\n"
         "  1    a script's command or test case failed (in --batch or from standard\n"
         "       input), the server could not be started or reached, or it ended the\n"
         "       session with an error or closed the connection; the object cannot\n"
         "       be read, or (without --force) SOURCEDIR holds none of its sources\n"
         "  2    wrong usage, or a script error: an unknown command, wrong arguments,\n"
         "       a malformed test or expect, an expression that names nothing\n"
         "  130  Ctrl-C in --batch\n"
         "  143  SIGTERM or SIGHUP\n";
}

namespace {

// Every range check below goes through this wrapper around parseNumber. The error messages give
// each min and max as inclusive, e.g. ports from 1 to 65535.
bool number(const char* text, long min, long max, long& value) { return parseNumber(text, min, max, value); }

}  // namespace

// Options are accepted in any order, because every check that involves two options waits until
// after the loop.
bool parseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  // Set by either port option alone. The checks after the loop compare it with launch and require
  // the other port as well.
  bool connectGiven = false;
  // Kept apart from o.object until the loop ends, because --launch fills object itself and the two
  // must not both be given.
  std::string objectGiven;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only checks that count more arguments follow the option; the callers advance i themselves.
    // For example, '--launch a' as the last two arguments gives i + 2 >= argc and the error "needs
    // 2 values".
    auto value = [&](int count = 1) -> bool {
      if (i + count >= argc) {
        error = "'" + arg + "' needs " + (count == 1 ? "a value" : std::to_string(count) + " values");
        return false;
      }
      return true;
    };
    // Reads whole seconds from 1, or from 0 when zeroMeansNone, up to 86400, and stores
    // milliseconds. For example, '--timeout 3' gives 3000, and a 0 becomes -1, which means no
    // limit. A missing value keeps value()'s message; only a bad number gets the generic one.
    auto seconds = [&](int& target, bool zeroMeansNone) -> bool {
      long s;
      if (!value() || !number(argv[++i], zeroMeansNone ? 0 : 1, 86400, s)) {
        if (error.empty()) {
          error = "'" + arg + "' takes whole seconds";
        }
        return false;
      }
      target = s == 0 ? -1 : static_cast<int>(s * 1000);
      return true;
    };
    long n;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--request-port" || arg == "--event-port") {
      // If the value is missing, error already holds value()'s message and is kept. Only a number
      // outside 1 to 65535 gets the port message.
      if (!value() || !number(argv[i + 1], 1, 65535, n)) {
        error = error.empty() ? "'" + arg + "' takes a port from 1 to 65535" : error;
        return false;
      }
      ++i;
      (arg == "--request-port" ? o.requestPort : o.eventPort) = static_cast<int>(n);
      connectGiven = true;
    } else if (arg == "--host") {
      if (!value()) return false;
      o.host = argv[++i];
    } else if (arg == "--launch") {
      // --launch takes OBJECT and SOURCEDIR, so both must be present before either is read.
      if (!value(2)) return false;
      o.launch = true;
      o.object = argv[++i];
      o.sourceDir = argv[++i];
    } else if (arg == "--object") {
      if (!value()) return false;
      objectGiven = argv[++i];
    } else if (arg == "--force") {
      o.force = true;
    } else if (arg == "--sim") {
      o.sim = true;
    } else if (arg == "--server-program" || arg == "--sim-program") {
      if (!value()) return false;
      (arg == "--server-program" ? o.serverProgram : o.simProgram) = argv[++i];
    } else if (arg == "--words") {
      // o.core holds the layout as text, so the checked number is written back in decimal before i
      // moves past it.
      if (!value() || !number(argv[i + 1], 16, 32768, n)) {
        error = error.empty() ? "'--words' takes a program size from 16 to 32768 words" : error;
        return false;
      }
      o.core.programWords = std::to_string(n);
      ++i;
    } else if (arg == "--core") {
      if (!value()) return false;
      o.core.core = argv[++i];
      // The text is stored first and rejected afterwards. That is harmless, because a false return
      // ends parsing.
      if (o.core.core != "01" && o.core.core != "02") {
        error = "'--core' takes 01 or 02";
        return false;
      }
    } else if (arg == "--ram-banks" || arg == "--sfr-banks") {
      if (!value() || !number(argv[i + 1], 0, 32, n)) {
        error = error.empty() ? "'" + arg + "' takes a number of banks from 0 to 32" : error;
        return false;
      }
      (arg == "--ram-banks" ? o.core.ramBanks : o.core.sfrBanks) = std::to_string(n);
      ++i;
    } else if (arg == "--high-break") {
      o.core.highBreak = true;
    } else if (arg == "--pc14") {
      o.core.pc14 = true;
    } else if (arg == "--pc15") {
      o.core.pc15 = true;
    } else if (arg == "-x") {
      if (!value()) return false;
      o.scripts.push_back(argv[++i]);
    } else if (arg == "--batch") {
      o.batch = true;
    } else if (arg == "--echo") {
      o.echo = true;
    } else if (arg == "--raw") {
      o.raw = true;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--source-dir") {
      if (!value()) return false;
      // Repeats add up in order. Any --source-dir given replaces the defaults filled in at the
      // end.
      o.sourceDirs.push_back(argv[++i]);
    } else if (arg == "--timeout") {
      if (!seconds(o.replyTimeoutMs, false)) return false;
    } else if (arg == "--step-timeout" || arg == "--stop-timeout") {  // the second: its older name
      if (!seconds(o.stopTimeoutMs, true)) return false;
    } else if (arg == "--junit" || arg == "--coverage" || arg == "--profile") {
      if (!value()) return false;
      (arg == "--junit" ? o.junit : arg == "--coverage" ? o.coverage : o.profile) = argv[++i];
    } else if (arg == "--stop-on-failure") {
      o.stopOnFailure = true;
    } else {
      // Anything unmatched ends parsing. A word starting with '-' is an unknown option, and any
      // other word is a stray argument, since none are positional.
      error = arg[0] == '-' ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
      return false;
    }
  }
  // --help and --version skip every check below, so 'icdclient --help' succeeds without ports or
  // --launch.
  if (o.help || o.version) {
    return true;
  }
  // One comparison catches both wrong cases: neither given (false == false) and both given (true
  // == true). The message then depends on which one it was.
  if (o.launch == connectGiven) {
    error = o.launch ? "give either --launch or the ports of a running server, not both"
                     : "give the server's ports (--request-port, --event-port) or --launch OBJECT SOURCEDIR";
    return false;
  }
  // A port still at 0 was never given, because the parser accepts only 1 to 65535.
  if (connectGiven && (o.requestPort == 0 || o.eventPort == 0)) {
    error = "give both --request-port and --event-port";
    return false;
  }
  if (o.launch && !objectGiven.empty()) {
    error = "--launch names the object; --object is for a running server";
    return false;
  }
  if (!o.launch) {
    o.object = objectGiven;
  }
  // These three only make sense when icdclient starts the programs itself.
  if (!o.launch && (o.sim || !o.serverProgram.empty() || !o.simProgram.empty())) {
    error = "--sim, --server-program and --sim-program go with --launch";
    return false;
  }
  // Needing --sim also implies --launch, since --sim without --launch was rejected just above.
  if ((!o.coverage.empty() || !o.profile.empty()) && !o.sim) {
    error = "--coverage and --profile go with --launch ... --sim (icdsim counts what runs)";
    return false;
  }
  if (!o.coverage.empty()) {
    // icdsim names the source files by their path in the source directory.
    o.simExtraArguments.insert(o.simExtraArguments.end(), {"--coverage", o.coverage, "--source-dir", o.sourceDir});
  }
  if (!o.profile.empty()) {
    o.simExtraArguments.insert(o.simExtraArguments.end(), {"--profile", o.profile});
  }
  // Added once even when both --coverage and --profile are given. simEndMs is raised only when
  // icdsim has a file to write.
  if (!o.coverage.empty() || !o.profile.empty()) {
    // It writes them when it ends: at once when the server lets go of the line.
    o.simExtraArguments.push_back("--exit-on-hangup");
    o.simEndMs = 5000;
  }
  // With --launch, 'fw/src' gives 'fw/src' and then 'fw/src/..'; otherwise only the working
  // directory is used.
  if (o.sourceDirs.empty()) {
    if (o.launch) {
      o.sourceDirs = {o.sourceDir, o.sourceDir + "/.."};
    } else {
      o.sourceDirs = {"."};
    }
  }
  return true;
}

}  // namespace icdclient
