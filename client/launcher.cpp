/*
 * Starts a session's child programs and ends them. start checks the object and source directory,
 * and can launch icdsim and read the line it names from its first output line. It then picks two
 * distinct free loopback ports and starts icdserver with them, passing icdsim's line in
 * ICD_SERIAL_PORTS. pump hands each child's later output to the report callback. finish, also run
 * by the destructor, ends the server before icdsim.
 */
#include "client/launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "client/net.h"

namespace icdclient {

namespace {

constexpr int kServerExitMs = 2000;
constexpr int kExitReportMs = 500;

/// "ended with status N" or "was ended by signal N".
std::string howItEnded(int status) {
  // Statuses above 128 are read as 128 plus a signal number, so 137 gives "was ended by signal 9".
  return status > 128 ? "was ended by signal " + std::to_string(status - 128)
                      : "ended with status " + std::to_string(status);
}

}  // namespace

std::string Launcher::checkFiles(const LaunchOptions& options) {
  namespace fs = std::filesystem;
  // Opening first reports a missing or unreadable object with strerror's reason. The regular-file
  // test then catches what opens but is no file.
  std::FILE* file = std::fopen(options.object.c_str(), "rb");
  if (file == nullptr) {
    return "cannot read the object " + options.object + ": " + std::strerror(errno);
  }
  std::fclose(file);
  std::error_code ec;
  if (!fs::is_regular_file(options.object, ec)) {
    return "the object " + options.object + " is not a file";
  }
  const fs::file_status sources = fs::status(options.sourceDir, ec);
  // When status fails, ec carries the reason; when ec is clear, the standard no-such-file message
  // stands in.
  if (!fs::exists(sources)) {
    return "cannot find the source directory " + options.sourceDir + ": " +
           (ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  if (!fs::is_directory(sources)) {
    return "the source directory " + options.sourceDir + " is not a directory";
  }
  return std::string();
}

void Launcher::pump(ChildProcess& child, const char* program) {
  const std::string own = std::string(program) + ": ";
  // own is copied into the callback, which runs on another thread after pump returns. The prefix
  // "icdsim: " is dropped from the line.
  child.pumpOutput([this, program, own](bool isError, const std::string& line) {
    report_(program, isError, line.compare(0, own.size(), own) == 0 ? line.substr(own.size()) : line);
  });
}

bool Launcher::start(const LaunchOptions& options, int& requestPort, int& eventPort, std::string& error) {
  error = checkFiles(options);
  if (!error.empty()) {
    return false;
  }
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
    // Its first line (the pseudo-terminal's path, or tcp:HOST:PORT) comes at
    // once, or the output ends when icdsim does.
    const std::optional<std::string> line = sim_.readOutputLine(kSimStartMs);
    // pump is attached even on failure, so icdsim's last messages still reach the report. Exiting
    // within 500 ms reports its status; otherwise it is ended and the wait is given in seconds (10
    // for kSimStartMs 10000).
    if (!line || line->empty()) {
      pump(sim_, "icdsim");
      if (sim_.waitExit(kExitReportMs)) {
        sim_.end(0);  // its last messages come first
        error = "icdsim " + howItEnded(sim_.exitStatus()) + " before naming its line";
      } else {
        sim_.end(500);
        error = "icdsim did not name its line within " + std::to_string(kSimStartMs / 1000) + " s";
      }
      return false;
    }
    pump(sim_, "icdsim");
    environment.emplace_back("ICD_SERIAL_PORTS", *line);
  }

  requestPort = net::freeLoopbackPort();
  // Draws again until the event port differs from the request port. 0 means none was found, which
  // also ends the loop and fails below.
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
  pump(server_, "icdserver");
  return true;
}

std::string Launcher::serverEnded() {
  // Empty when never started or still running, so a front end can poll it.
  if (!server_.started() || server_.running()) {
    return std::string();
  }
  server_.end(0);  // reaped already; this drains its output
  return "icdserver " + howItEnded(server_.exitStatus());
}

void Launcher::finish() {
  // The server goes first with up to 2000 ms to finish; icdsim then gets simEndMs_ to end by
  // itself.
  server_.end(kServerExitMs);
  sim_.end(simEndMs_);
}

}  // namespace icdclient
