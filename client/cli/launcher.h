// Starts icdserver (and icdsim before it) for --launch, and ends them with
// icdclient.
#pragma once

#include <functional>
#include <string>

#include "client/cli/options.h"
#include "client/cli/process.h"

namespace icdclient {

class Launcher {
 public:
  /// report: a line of a started program's output (from another thread);
  /// isError for its standard error.
  using Report = std::function<void(const char* program, bool isError, const std::string& line)>;

  explicit Launcher(Report report) : report_(std::move(report)) {}
  ~Launcher() { finish(); }

  /// Starts icdsim when asked (and learns its pseudo-terminal from the first
  /// line of its output), then icdserver on two free loopback ports.
  bool start(const Options& options, int& requestPort, int& eventPort, std::string& error);
  bool serverRunning() { return server_.running(); }
  /// Ends what was started: the server gets time to finish its session (it
  /// exits when the connections close), icdsim is asked to end; neither
  /// outlives this call.
  void finish();

  static constexpr int kSimStartMs = 10000;

 private:
  Report report_;
  ChildProcess sim_;
  ChildProcess server_;
};

}  // namespace icdclient
