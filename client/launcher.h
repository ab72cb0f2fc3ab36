// Starts icdserver (and icdsim before it) on free loopback ports for a front
// end that launches its own session (icdclient --launch, icddap), and ends
// them with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/launch_options.h"
#include "client/process.h"

namespace icdclient {

class Launcher {
 public:
  /// report: a line of a started program's output (from another thread);
  /// isError for its standard error. A line that begins with the program's
  /// own "program: " comes without it, since the front end names the program.
  using Report = std::function<void(const char* program, bool isError, const std::string& line)>;

  explicit Launcher(Report report) : report_(std::move(report)) {}
  ~Launcher() { finish(); }

  /// Checks that the object is a file and the source directory a directory,
  /// then starts icdsim when asked (and learns its line, a pseudo-terminal or
  /// on Windows a loopback TCP port, from the first line of its output), then
  /// icdserver on two free loopback ports. A program that ends while it is
  /// waited for is reported at once.
  bool start(const LaunchOptions& options, int& requestPort, int& eventPort, std::string& error);
  bool serverRunning() { return server_.running(); }
  /// The started programs' process ids (-1 when not started).
  long serverPid() const { return server_.pid(); }
  long simPid() const { return sim_.pid(); }
  /// The server's exit status once it has exited (see ChildProcess).
  int serverExitStatus() { return server_.running() ? -1 : server_.exitStatus(); }
  /// Waits at most timeoutMs for the server to exit by itself.
  bool waitServerExit(int timeoutMs) { return server_.waitExit(timeoutMs); }
  /// Once the server has ended (before its connections were made, say):
  /// its last output is reported, and the text says how it ended. Empty
  /// while it runs.
  std::string serverEnded();
  /// Ends what was started: the server gets time to finish its session (it
  /// exits when the connections close), icdsim is asked to end; neither
  /// outlives this call.
  void finish();

  static constexpr int kSimStartMs = 10000;

  /// Why the object or the source directory cannot serve a session, or empty.
  static std::string checkFiles(const LaunchOptions& options);

 private:
  /// Hands each further line of child's output to the report.
  void pump(ChildProcess& child, const char* program);

  Report report_;
  int simEndMs_ = 0;
  ChildProcess sim_;
  ChildProcess server_;
};

}  // namespace icdclient
