// The arguments of the launch and attach requests (docs/icddap.md).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "client/launch_options.h"

namespace icddap {

struct SessionArgs {
  icdclient::LaunchOptions launch;  ///< program, source directory (empty: not given), layout, sim, programs
  std::string workspaceFolder;      ///< the editor's workspace folder, when it passes one
  double voltage = 5.0;             ///< the start command's supply; 0 leaves it as it is
  bool stopOnEntry = false;
  // attach
  std::string host = "127.0.0.1";
  int requestPort = 0;
  int eventPort = 0;
};

/// Reads the arguments; false with a message for the user when one is
/// missing, of the wrong type or out of range.
bool parseSessionArgs(const nlohmann::json& args, bool attach, SessionArgs& out, std::string& error);

}  // namespace icddap
