// Starts icdserver (and icdsim before it) on free loopback ports for a front
// end that launches its own session (icdclient --launch, icddap), and ends
// them with it.
#pragma once

#include <functional>
#include <string>

#include "client/launch_options.h"
#include "client/process.h"

namespace icdclient {

class Launcher {
 public:
  /// report: a line of a started program's output (from another thread);
  /// isError for its standard error.
  using Report = std::function<void(const char* program, bool isError, const std::string& line)>;

  explicit Launcher(Report report) : report_(std::move(report)) {}
  ~Launcher() { finish(); }

  /// Starts icdsim when asked (and learns its line, a pseudo-terminal or on
  /// Windows a loopback TCP port, from the first line of its output), then
  /// icdserver on two free loopback ports.
  bool start(const LaunchOptions& options, int& requestPort, int& eventPort, std::string& error);
  bool serverRunning() { return server_.running(); }
  /// The started programs' process ids (-1 when not started).
  long serverPid() const { return server_.pid(); }
  long simPid() const { return sim_.pid(); }
  /// The server's exit status once it has exited (see ChildProcess).
  int serverExitStatus() { return server_.running() ? -1 : server_.exitStatus(); }
  /// Waits at most timeoutMs for the server to exit by itself.
  bool waitServerExit(int timeoutMs) { return server_.waitExit(timeoutMs); }
  /// Ends what was started: the server gets time to finish its session (it
  /// exits when the connections close), icdsim is asked to end; neither
  /// outlives this call.
  void finish();

  static constexpr int kSimStartMs = 10000;

 private:
  Report report_;
  int simEndMs_ = 0;
  ChildProcess sim_;
  ChildProcess server_;
};

}  // namespace icdclient
