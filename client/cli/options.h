// icdclient's command line.
#pragma once

#include <string>
#include <vector>

namespace icdclient {

/// The target's layout, passed through to icdserver (its optional
/// positions) and icdsim. Empty texts are left to the programs' defaults.
struct CoreOptions {
  std::string programWords = "8192";  ///< program memory size in words
  std::string core;                   ///< "01", "02" (banked RAM), or empty
  std::string ramBanks;
  std::string sfrBanks;
  bool highBreak = false;
  bool pc14 = false;
  bool pc15 = false;
};

struct Options {
  std::string host = "127.0.0.1";
  int requestPort = 0;
  int eventPort = 0;

  bool launch = false;  ///< start icdserver ourselves
  std::string object;
  std::string sourceDir;
  CoreOptions core;
  bool sim = false;     ///< start icdsim too
  std::string serverProgram;
  std::string simProgram;

  std::vector<std::string> sourceDirs;  ///< where source lines are looked up
  std::vector<std::string> scripts;     ///< -x
  bool batch = false;
  bool raw = false;
  bool echo = false;
  bool verbose = false;
  int replyTimeoutMs = 10000;
  int stopTimeoutMs = 60000;  ///< negative: no limit
  int readyTimeoutMs = 30000;

  bool help = false;
  bool version = false;
};

/// Parses argv; false with a reason for a usage error.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

/// The usage text of --help.
const char* usageText();

/// icdserver's arguments after the program name: the two ports, the source
/// directory, the object, the program size and the layout positions up to
/// the last one given.
std::vector<std::string> serverArguments(const Options& options, int requestPort, int eventPort);

/// icdsim's arguments after the program name.
std::vector<std::string> simArguments(const Options& options);

}  // namespace icdclient
