// icdclient's command line.
#pragma once

#include <string>
#include <vector>

#include "client/launch_options.h"

namespace icdclient {

/// The launch settings (LaunchOptions: object, sourceDir, core, sim, the
/// programs) come from --launch, --sim and the layout options; object also
/// from --object when connecting to a running server.
struct Options : LaunchOptions {
  std::string host = "127.0.0.1";
  int requestPort = 0;
  int eventPort = 0;

  bool launch = false;  ///< start icdserver ourselves
  bool force = false;   ///< go on when the source directory holds none of the program's sources

  std::vector<std::string> sourceDirs;  ///< where source lines are looked up
  std::vector<std::string> scripts;     ///< -x
  bool batch = false;
  bool raw = false;
  bool echo = false;
  bool verbose = false;
  int replyTimeoutMs = 10000;
  int stopTimeoutMs = 10000;  ///< --step-timeout: a script's wait for a stop; negative: no limit
  int readyTimeoutMs = 30000;

  std::string junit;           ///< --junit: the JUnit XML report of the scripts' test cases
  bool stopOnFailure = false;  ///< the first failing test case ends the run
  std::string coverage;        ///< --coverage, passed to icdsim
  std::string profile;         ///< --profile, passed to icdsim

  bool help = false;
  bool version = false;
};

/// Parses argv; false with a reason for a usage error.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

/// The usage text of --help.
const char* usageText();

}  // namespace icdclient
