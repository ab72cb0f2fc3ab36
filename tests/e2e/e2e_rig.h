// The real programs against each other for end-to-end tests: icdsim on a
// pseudo-terminal, icdserver on two loopback ports behind it, icdclient in
// front, each a child process whose output is collected. Every wait is
// bounded; whatever is still running when a test ends is ended.
#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/net.h"
#include "client/process.h"

namespace e2e {

using icdclient::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 20000;  // generous: the machine is shared and may be slow

/// The target's memory layout, as icdsim's options and icdserver's optional
/// positions after PROGRAM_WORDS.
struct Layout {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> serverPositions;
};

inline void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

inline const Layout kFlat{"flat", {}, {}};
inline const Layout kBanked{"banked", {"--core", "02"}, {"02"}};

/// A child process whose standard output and error are collected as they come.
class Program {
 public:
  bool start(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> environment = {},
             bool pumpNow = true, std::string input = "/dev/null") {
    ChildProcess::Setup setup;
    setup.argv = std::move(argv);
    setup.input = std::move(input);
    setup.environment = std::move(environment);
    setup.environment.emplace_back("HOME", "/nonexistent");
    if (!process.start(setup, &error)) {
      return false;
    }
    if (pumpNow) {
      pump();
    }
    return true;
  }
  void pump() {
    process.pumpOutput([this](bool isError, const std::string& line) {
      std::lock_guard lock(mutex_);
      (isError ? err_ : out_) += line + "\n";
    });
  }
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }
  /// True once standard output holds text at or after `from` (a position in
  /// it), within timeoutMs; `from` then points behind it.
  bool waitOutput(const std::string& text, size_t& from, int timeoutMs = kWaitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      const std::string shown = out();
      const size_t at = shown.find(text, from);
      if (at != std::string::npos) {
        from = at + text.size();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < deadline);
    return false;
  }
  /// The exit status, or -1 when it has not ended within timeoutMs.
  int finish(int timeoutMs = kWaitMs) {
    if (!process.waitExit(timeoutMs)) {
      return -1;
    }
    process.end(0);  // reaps it and drains its output
    return process.exitStatus();
  }

  ChildProcess process;
  std::string error;

 private:
  std::mutex mutex_;
  std::string out_;
  std::string err_;
};

/// icdsim with a program (the demo unless told) and icdserver on it, started
/// by the test itself so that it can give the simulator faults and see each
/// exit status.
struct Rig {
  std::string object = DEMO_OBJECT;
  std::string sourceDir = DEMO_SOURCE_DIR;
  int requestPort = 0;
  int eventPort = 0;
  std::string pty;  ///< icdsim's pseudo-terminal
  Program sim;
  Program server;

  /// Starts icdsim; false (with sim.error) when it does not name its terminal.
  bool startSim(const Layout& layout, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {ICDSIM_BINARY, "--object", object, "--program-words", "8192",
                                     "--exit-on-hangup"};
    argv.insert(argv.end(), layout.simOptions.begin(), layout.simOptions.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!sim.start(argv, {}, false)) {
      return false;
    }
    const std::optional<std::string> line = sim.process.readOutputLine(kWaitMs);
    sim.pump();
    if (!line || line->empty()) {
      sim.error = "icdsim named no terminal";
      return false;
    }
    pty = *line;
    return true;
  }

  /// Starts icdserver on the ICD at icdPort (default: the simulator's terminal).
  bool startServer(const Layout& layout, std::string icdPort = "") {
    requestPort = icdclient::net::freeLoopbackPort();
    do {
      eventPort = icdclient::net::freeLoopbackPort();
    } while (eventPort == requestPort);
    std::vector<std::string> argv = {ICDSERVER_BINARY, std::to_string(requestPort), std::to_string(eventPort),
                                     sourceDir, object, "8192"};
    argv.insert(argv.end(), layout.serverPositions.begin(), layout.serverPositions.end());
    return server.start(argv, {{"ICD_SERIAL_PORTS", icdPort.empty() ? pty : icdPort},
                               {"ICDSERVER_BIND_ADDRESS", "127.0.0.1"}});
  }

  bool start(const Layout& layout, const std::vector<std::string>& simExtra = {}) {
    return startSim(layout, simExtra) && startServer(layout);
  }

  /// icdclient's arguments to connect to this server.
  std::vector<std::string> clientArguments(std::vector<std::string> more) const {
    std::vector<std::string> argv = {ICDCLIENT_BINARY,  "--request-port", std::to_string(requestPort),
                                     "--event-port",    std::to_string(eventPort), "--source-dir",
                                     sourceDir};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }
};

}  // namespace e2e
