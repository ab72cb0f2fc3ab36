// What it takes to start icdserver (and the virtual ICD icdsim before it) for
// a session: the program, its source directory and the target's layout, and
// the command lines made of them. Shared by the front ends that start the
// server themselves (icdclient --launch, icddap's launch request).
#pragma once

#include <string>
#include <utility>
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

struct LaunchOptions {
  std::string object;
  std::string sourceDir;
  CoreOptions core;
  bool sim = false;  ///< start icdsim too
  std::string serverProgram;  ///< empty: icdserver beside this program, else from PATH
  std::string simProgram;     ///< empty: icdsim beside this program, else from PATH
  std::vector<std::string> simExtraArguments;  ///< appended to icdsim's arguments
  /// How long icdsim may take to end by itself once the server has ended
  /// (it writes its reports then) before it is told to.
  int simEndMs = 0;
  /// Set for the server on top of our environment (ICD_SERIAL_PORTS, say).
  std::vector<std::pair<std::string, std::string>> serverEnvironment;
};

/// icdserver's arguments after the program name: the two ports, the source
/// directory, the object, the program size and the layout positions up to
/// the last one given.
std::vector<std::string> serverArguments(const LaunchOptions& options, int requestPort, int eventPort);

/// icdsim's arguments after the program name.
std::vector<std::string> simArguments(const LaunchOptions& options);

}  // namespace icdclient
