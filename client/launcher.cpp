#include "client/launcher.h"

#include "client/net.h"

namespace icdclient {

namespace {

constexpr int kServerExitMs = 2000;

}  // namespace

bool Launcher::start(const LaunchOptions& options, int& requestPort, int& eventPort, std::string& error) {
  std::vector<std::pair<std::string, std::string>> environment = options.serverEnvironment;
  simEndMs_ = options.simEndMs;
  if (options.sim) {
    ChildProcess::Setup setup;
    setup.argv = {options.simProgram.empty() ? siblingProgram("icdsim") : options.simProgram};
    const std::vector<std::string> args = simArguments(options);
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    if (kSimListens) {
      // A port the system picks, named on icdsim's first line as tcp:127.0.0.1:PORT.
      setup.argv.insert(setup.argv.end(), {"--listen", "127.0.0.1:0"});
    }
    setup.argv.insert(setup.argv.end(), options.simExtraArguments.begin(), options.simExtraArguments.end());
    if (!sim_.start(setup, &error)) {
      return false;
    }
    // Its line: the pseudo-terminal's path, or tcp:HOST:PORT.
    const std::optional<std::string> line = sim_.readOutputLine(kSimStartMs);
    if (!line || line->empty()) {
      sim_.pumpOutput([this](bool e, const std::string& l) { report_("icdsim", e, l); });
      sim_.end(500);
      error = "icdsim did not name its line within " + std::to_string(kSimStartMs / 1000) + " s";
      return false;
    }
    sim_.pumpOutput([this](bool e, const std::string& l) { report_("icdsim", e, l); });
    environment.emplace_back("ICD_SERIAL_PORTS", *line);
  }

  requestPort = net::freeLoopbackPort();
  do {
    eventPort = net::freeLoopbackPort();
  } while (eventPort != 0 && eventPort == requestPort);
  if (requestPort == 0 || eventPort == 0) {
    error = "found no free loopback port";
    return false;
  }
  ChildProcess::Setup setup;
  setup.argv = {options.serverProgram.empty() ? siblingProgram("icdserver") : options.serverProgram};
  const std::vector<std::string> args = serverArguments(options, requestPort, eventPort);
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.environment = environment;
  // The server binds to 127.0.0.1 unless told otherwise; it must not be told
  // otherwise by an address left in our environment.
  setup.environment.emplace_back("ICDSERVER_BIND_ADDRESS", "127.0.0.1");
  if (!server_.start(setup, &error)) {
    return false;
  }
  server_.pumpOutput([this](bool e, const std::string& l) { report_("icdserver", e, l); });
  return true;
}

void Launcher::finish() {
  server_.end(kServerExitMs);
  sim_.end(simEndMs_);
}

}  // namespace icdclient
