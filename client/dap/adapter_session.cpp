// The adapter's session: launching or attaching to icdserver (and icdsim),
// the source directory, the started programs' output, and the session's end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "client/dap/adapter.h"
#include "client/dap/launch_args.h"
#include "client/server_texts.h"

namespace icddap {

using icdclient::CallResult;
using icdclient::Command;
using icdclient::Event;
using icdclient::EventKind;
using icdclient::Wait;

namespace {

// Waits in milliseconds. kConnectMs bounds the connection and kReadyMs the server's first event,
// which is the 30 s named in launch's timeout text. kFinishMs bounds the drain of events after
// Stop in finishSession. kServerExitMs is how long a launched server gets to exit, so its last
// messages are output first.
constexpr int kConnectMs = 10000;
constexpr int kReadyMs = 30000;
constexpr int kFinishMs = 3000;
constexpr int kServerExitMs = 2000;

}  // namespace

// Steps in order: refuse a second session, parse the arguments, load the program and its symbols,
// choose the source directory and load its equates, start the programs unless attaching, connect,
// await the Started event, then send Start with the voltage. Only after all of them are
// sessionUp_, the success response and "initialized" set or sent. Each failure after the programs
// start goes through finishSession, so nothing started is left running.
void Adapter::launch(const json& request, bool attach) {
  // over_ stays set once a session has ended, so a later launch or attach is refused as well.
  if (launcher_ || link_.isOpen() || over_) {
    return out_.error(request, "icddap runs one session; it has begun already");
  }
  SessionArgs args;
  std::string error;
  if (!parseSessionArgs(request["arguments"], attach, args, error)) {
    return out_.error(request, error);
  }
  // The callback hands each loaded object to symbols_, so the symbol table is filled from the same
  // read of the program.
  if (!program_.load(args.launch.object, error, [this](const m16::coff_object& object) { symbols_.load(object); })) {
    return out_.error(request, "cannot read the program " + args.launch.object + ": " + error);
  }
  // args.launch.sourceDir is both the given value and the output; chooseSourceDir writes chosen
  // only when it returns true.
  if (!chooseSourceDir(args.launch.sourceDir, args.workspaceFolder, args.launch.object, args.launch.sourceDir,
                       error)) {
    return out_.error(request, "icddap: " + error);
  }
  program_.setSourceDirectory(args.launch.sourceDir);
  program_.loadEquates(args.launch.sourceDir);
  for (const icdclient::DataSymbol& equate : program_.equates()) {
    symbols_.addEquate(equate.name, equate.address);
  }
  // Base-10 conversion of text that parseSessionArgs has already checked; when "programWords" is
  // not given the text is empty and the result is 0.
  programWords_ = std::strtol(args.launch.core.programWords.c_str(), nullptr, 10);
  sourceDir_ = args.launch.sourceDir;
  stopOnEntry_ = args.stopOnEntry;
  int requestPort = args.requestPort;
  int eventPort = args.eventPort;
  std::string host = args.host;
  if (!attach) {
    launcher_ = std::make_unique<icdclient::Launcher>(
        [this](const char* program, bool isError, const std::string& line) { programOutput(program, isError, line); });
    if (!launcher_->start(args.launch, requestPort, eventPort, error)) {
      launcher_->finish();
      launcher_.reset();
      return out_.error(request, "icddap: " + error);
    }
    launched_ = true;
    // A launched server is always reached on the local host, whatever "host" says.
    host = "127.0.0.1";
    if (args.launch.sim) {
      out_.output("console", "icddap: started icdsim (process " + std::to_string(launcher_->simPid()) + ")");
    }
    out_.output("console", "icddap: started icdserver (process " + std::to_string(launcher_->serverPid()) +
                               ") on ports " + std::to_string(requestPort) + " and " + std::to_string(eventPort));
  }
  if (!link_.connect(host, requestPort, eventPort, kConnectMs, &error,
                     [this] { return !launcher_ || launcher_->serverRunning(); })) {
    finishSession();
    return out_.error(request, "icddap: " + error);
  }
  Event event;
  const Wait wait = link_.readEvent(event, kReadyMs);
  if (wait != Wait::Text || event.kind != EventKind::Started) {
    // Three cases: a timeout, an Ended event (whose cause the server's own output gives), or any
    // other event or read result, described by an excerpt of the raw event or the wait's text.
    const std::string why = wait == Wait::TimedOut ? "the debug server did not report ready within 30 s"
                            : wait == Wait::Text && event.kind == EventKind::Ended
                                ? "the debug server ended before the session began (its messages say why)"
                                : std::string("the debug server did not start the session: ") +
                                      (wait == Wait::Text ? icdclient::excerpt(event.raw) : icdclient::waitText(wait));
    if (launcher_) {
      launcher_->waitServerExit(kServerExitMs);  // its messages come first
    }
    finishSession();
    return out_.error(request, "icddap: " + why);
  }
  char volts[16];
  // "%.1f" of a voltage within 0 to 25.5 gives at most "25.5", so 16 bytes hold it; 5 gives "5.0".
  std::snprintf(volts, sizeof volts, "%.1f", args.voltage);
  const CallResult r = link_.call(Command::Start, {volts}, replyTimeoutMs_);
  // The reply's value is a bool here; false is the server's "ng".
  if (!r.ok || !std::get<bool>(r.value)) {
    finishSession();
    return out_.error(request, "icddap: the debug server did not start the target: " +
                                   (r.ok ? std::string("it answered ng") : r.error));
  }
  sessionUp_ = true;
  control_.started();
  // Only a launch has a server process id to report, so attach sends no process event.
  if (launched_) {
    out_.event("process", json{{"name", args.launch.object},
                               {"systemProcessId", launcher_->serverPid()},
                               {"isLocalProcess", true},
                               {"startMethod", "launch"}});
  }
  out_.response(request, true);
  out_.event("initialized");
}

// A given directory is accepted unless the program names source files and none of them is found
// there. Otherwise the workspace folder and then the object's folder are tried, and the first that
// holds any named file wins. A program that names no files takes the first candidate. E.g. object
// "build/a.out" with no workspace tries only "build".
bool Adapter::chooseSourceDir(const std::string& given, const std::string& workspace, const std::string& object,
                              std::string& chosen, std::string& error) const {
  const std::vector<std::string> files = program_.sourceFiles();
  if (!given.empty()) {
    if (!files.empty() && program_.checkSources(given).found.empty()) {
      error = "none of the source files that " + object + " names (" + icdclient::fileList(files) + ") is in the sourceDir " +
              given + " or its parent: no line would be the program's own, and the debug server would never stop; "
              "set \"sourceDir\" to the directory that holds them";
      return false;
    }
    chosen = given;
    return true;
  }
  std::string objectDir = std::filesystem::path(object).parent_path().string();
  // The parent of a bare name such as "a.out" is empty, so "." stands for the current directory.
  if (objectDir.empty()) {
    objectDir = ".";
  }
  std::vector<std::string> candidates;
  if (!workspace.empty()) {
    candidates.push_back(workspace);
  }
  candidates.push_back(objectDir);
  for (const std::string& dir : candidates) {
    if (files.empty() || !program_.checkSources(dir).found.empty()) {
      chosen = dir;
      return true;
    }
  }
  error = "no source directory: none of the source files that " + object + " names (" + icdclient::fileList(files) + ") is in " +
          (workspace.empty() ? "" : "the workspace folder " + workspace + " or ") + "the object's folder " + objectDir +
          " (or their parents); set \"sourceDir\" to the directory that holds them";
  return false;
}

// icdserver lines that plainServerText recognises are shown in plain form, with the raw text
// attached, and its progress lines are dropped. Every other line, including all of icdsim's, is
// prefixed with the program's name.
void Adapter::programOutput(const char* program, bool isError, const std::string& line) {
  const std::string category = isError ? "stderr" : "stdout";
  if (std::strcmp(program, "icdserver") == 0) {
    if (const std::optional<icdclient::PlainText> plain = icdclient::plainServerText(line)) {
      if (plain->kind != icdclient::ServerTextKind::Progress) {
        out_.output(category, "icdserver: " + plain->text,
                    json{{"program", program}, {"original", icdclient::readableServerText(line)}});
      }
      return;
    }
  }
  out_.output(category, std::string(program) + ": " + icdclient::readableServerText(line));
}

// terminateOnly answers and sends "terminated" at most once but keeps the adapter running. A full
// disconnect sets done_ instead and sends no "terminated" event.
void Adapter::disconnect(const json& request, bool terminateOnly) {
  finishSession();
  if (terminateOnly) {
    out_.response(request, true);
    if (!over_) {
      over_ = true;
      out_.event("terminated");
    }
    return;
  }
  over_ = true;
  out_.response(request, true);
  done_ = true;
}

// The over_ guard means the end is reported only once. The link is closed first, then a launched
// server gets time to exit so its status can go in an "exited" event. That event is omitted when
// the status is negative, as it is with no launcher; "terminated" follows.
void Adapter::endSession(const std::string& why) {
  if (over_) {
    return;
  }
  running_ = false;
  link_.close();
  int status = -1;
  if (launcher_) {
    launcher_->waitServerExit(kServerExitMs);  // lets its last messages through first
    status = launcher_->serverExitStatus();
  }
  out_.output("stderr", "icddap: " + why);
  finishSession();
  over_ = true;
  if (status >= 0) {
    out_.event("exited", json{{"exitCode", status}});
  }
  out_.event("terminated");
}

// After Start, it sends Stop and drains events until Ended, a closed link or the kFinishMs
// deadline, before closing. A second call finds the link closed and only clears the flags and
// finishes the launcher.
void Adapter::finishSession() {
  if (link_.isOpen()) {
    if (sessionUp_) {
      link_.call(Command::Stop, {}, replyTimeoutMs_);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishMs);
      Event event;
      while (std::chrono::steady_clock::now() < deadline) {
        // The time left is recomputed each round and clamped to 0 in case the deadline passed
        // between the loop check and here.
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        const Wait wait = link_.readEvent(event, left < 0 ? 0 : left);
        if (wait == Wait::Closed || wait == Wait::TimedOut ||
            (wait == Wait::Text && event.kind == EventKind::Ended)) {
          break;
        }
      }
    } else {
      // Before the start command the server takes any first command as the
      // end of the session.
      std::string error;
      // Errors are not acted on, since the link is closed right after either way.
      link_.send(*icdclient::composeCommand(Command::Stop, {}), &error);
    }
  }
  link_.close();
  sessionUp_ = false;
  running_ = false;
  if (launcher_) {
    launcher_->finish();
  }
}

// Unlike endSession and disconnect, it sends no event; it only ends the session and refuses any
// later one.
void Adapter::shutdown() {
  finishSession();
  over_ = true;
}

}  // namespace icddap
