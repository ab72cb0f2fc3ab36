#include "client/dap/adapter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/dap/framing.h"
#include "client/dap/launch_args.h"

namespace icddap {

using icdclient::CallResult;
using icdclient::Command;
using icdclient::Event;
using icdclient::EventKind;
using icdclient::Reason;
using icdclient::Wait;

namespace {

constexpr int kConnectMs = 10000;
constexpr int kReadyMs = 30000;
constexpr int kFinishMs = 3000;
constexpr int kServerExitMs = 2000;

const char* stopReason(Reason reason) {
  switch (reason) {
    case Reason::Breakpoint:
      return "breakpoint";
    case Reason::StepInto:
    case Reason::StepOut:
    case Reason::StepOver:
      return "step";
    case Reason::Reset:
      return "entry";
    case Reason::Client:
      return "pause";
    default:
      return "unknown";
  }
}

}  // namespace

Adapter::Adapter(Writer& out) : out_(out) {}

Adapter::~Adapter() { shutdown(); }

icdclient::net::Handle Adapter::eventHandle() const {
  return link_.isOpen() ? link_.eventHandle() : icdclient::net::kInvalid;
}

void Adapter::handleFramingError(const std::string& why) {
  out_.error(json(nullptr), "icddap: dropped a message: " + why);
}

void Adapter::handleMessage(const std::string& text) {
  if (!nestingWithin(text)) {
    out_.error(json(nullptr), "icddap: a message nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return;
  }
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    out_.error(json(nullptr), "icddap: a message that is no JSON");
    return;
  }
  if (!message.is_object() || !message.contains("type") || message["type"] != "request" ||
      !message.contains("command") || !message["command"].is_string()) {
    if (message.is_object() && message.contains("type") && message["type"] == "response") {
      return;  // an answer to a reverse request; none are sent
    }
    static const json kNone;
    out_.error(message.is_object() ? message : kNone, "icddap: a message that is no request");
    return;
  }
  if (!message.contains("arguments") || !message["arguments"].is_object()) {
    message["arguments"] = json::object();
  }
  try {
    dispatch(message);
  } catch (const json::exception& e) {
    out_.error(message, std::string("icddap: malformed arguments: ") + e.what());
  }
}

void Adapter::dispatch(const json& request) {
  const std::string command = request["command"];
  if (command == "initialize") return initialize(request);
  if (command == "launch") return launch(request, false);
  if (command == "attach") return launch(request, true);
  if (command == "disconnect") return disconnect(request, false);
  if (command == "terminate") return disconnect(request, true);
  if (command == "threads") {
    return out_.response(request, true, json{{"threads", json::array({{{"id", 1}, {"name", "target"}}})}});
  }
  if (!needSession(request)) {
    return;
  }
  if (command == "configurationDone") return configurationDone(request);
  if (command == "setBreakpoints") return setBreakpoints(request);
  if (command == "setInstructionBreakpoints") return setInstructionBreakpoints(request);
  if (command == "setExceptionBreakpoints") return out_.response(request, true, json{{"breakpoints", json::array()}});
  if (command == "continue") return resume(request, Command::Run);
  if (command == "next") return resume(request, Command::StepOver);
  if (command == "stepIn") return resume(request, Command::StepInto);
  if (command == "stepOut") return resume(request, Command::StepOut);
  if (command == "pause") return pause(request);
  if (command == "restart") return restart(request);
  if (command == "stackTrace") return stackTrace(request);
  if (command == "scopes") return scopes(request);
  if (command == "variables") return variables(request);
  if (command == "setVariable") return setVariable(request);
  if (command == "evaluate") return evaluate(request);
  if (command == "readMemory") return readMemory(request);
  if (command == "writeMemory") return writeMemory(request);
  if (command == "disassemble") return disassemble(request);
  out_.error(request, "icddap does not support the request '" + command + "'");
}

void Adapter::initialize(const json& request) {
  const json& args = request["arguments"];
  linesStartAt1_ = args.value("linesStartAt1", true);
  out_.response(request, true,
                json{{"supportsConfigurationDoneRequest", true},
                     {"supportsSetVariable", true},
                     {"supportsRestartRequest", true},
                     {"supportsReadMemoryRequest", true},
                     {"supportsWriteMemoryRequest", true},
                     {"supportsDisassembleRequest", true},
                     {"supportsInstructionBreakpoints", true},
                     {"supportsTerminateRequest", true},
                     {"supportsEvaluateForHovers", true},
                     {"supportsConditionalBreakpoints", false},
                     {"supportsHitConditionalBreakpoints", false},
                     {"supportsFunctionBreakpoints", false},
                     {"supportsSteppingGranularity", false},
                     {"supportsStepBack", false},
                     {"supportTerminateDebuggee", false},
                     {"supportsDataBreakpoints", false}});
}

void Adapter::launch(const json& request, bool attach) {
  if (launcher_ || link_.isOpen() || over_) {
    return out_.error(request, "icddap runs one session; it has begun already");
  }
  SessionArgs args;
  std::string error;
  if (!parseSessionArgs(request["arguments"], attach, args, error)) {
    return out_.error(request, error);
  }
  if (!program_.load(args.launch.object, error)) {
    return out_.error(request, "cannot read the program " + args.launch.object + ": " + error);
  }
  program_.loadEquates(args.launch.sourceDir);
  programWords_ = std::strtol(args.launch.core.programWords.c_str(), nullptr, 10);
  sourceDir_ = args.launch.sourceDir;
  stopOnEntry_ = args.stopOnEntry;
  int requestPort = args.requestPort;
  int eventPort = args.eventPort;
  std::string host = args.host;
  if (!attach) {
    launcher_ = std::make_unique<icdclient::Launcher>(
        [this](const char* program, bool isError, const std::string& line) {
          out_.output(isError ? "stderr" : "stdout", std::string(program) + ": " + line);
        });
    if (!launcher_->start(args.launch, requestPort, eventPort, error)) {
      launcher_->finish();
      launcher_.reset();
      return out_.error(request, "icddap: " + error);
    }
    launched_ = true;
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
  std::snprintf(volts, sizeof volts, "%.1f", args.voltage);
  const CallResult r = link_.call(Command::Start, {volts}, replyTimeoutMs_);
  if (!r.ok || !std::get<bool>(r.value)) {
    finishSession();
    return out_.error(request, "icddap: the debug server did not start the target: " +
                                   (r.ok ? std::string("it answered ng") : r.error));
  }
  sessionUp_ = true;
  if (launched_) {
    out_.event("process", json{{"name", args.launch.object},
                               {"systemProcessId", launcher_->serverPid()},
                               {"isLocalProcess", true},
                               {"startMethod", "launch"}});
  }
  out_.response(request, true);
  out_.event("initialized");
}

void Adapter::configurationDone(const json& request) {
  // The target was reset by the start command and waits there.
  const Command command = stopOnEntry_ ? Command::Reset : Command::Run;
  if (!call(request, command, {}, stopOnEntry_ ? "reset" : "run")) {
    return;
  }
  running_ = !stopOnEntry_;
  resumeAsked_ = false;  // the editor did not ask to resume: it hears of it
  out_.response(request, true);
}

bool Adapter::needSession(const json& request) {
  if (over_) {
    out_.error(request, "the debug session is over");
    return false;
  }
  if (!sessionUp_) {
    out_.error(request, "no debug session yet: launch or attach first");
    return false;
  }
  return true;
}

bool Adapter::needHalted(const json& request) {
  if (running_) {
    out_.error(request, "the target is running: pause it first");
    return false;
  }
  return true;
}

std::optional<icdclient::ReplyValue> Adapter::call(const json& request, Command command,
                                                   const std::vector<std::string>& fields, const char* what) {
  const CallResult r = link_.call(command, fields, replyTimeoutMs_);
  if (!r.ok) {
    out_.error(request, std::string(what) + ": " + r.error);
    if (r.wait == Wait::Closed) {
      pollEvents();
    }
    return std::nullopt;
  }
  if (const bool* ok = std::get_if<bool>(&r.value); ok != nullptr && !*ok) {
    out_.error(request, std::string(what) + ": the debug server refused it (ng)");
    return std::nullopt;
  }
  return r.value;
}

void Adapter::resume(const json& request, Command command) {
  if (!needHalted(request)) {
    return;
  }
  const char* what = command == Command::Run        ? "continue"
                     : command == Command::StepOver ? "next"
                     : command == Command::StepInto ? "step in"
                                                    : "step out";
  resumeAsked_ = true;
  if (!call(request, command, {}, what)) {
    resumeAsked_ = false;
    return;
  }
  running_ = true;
  lastStop_.reset();
  out_.response(request, true, command == Command::Run ? json{{"allThreadsContinued", true}} : json::object());
}

void Adapter::pause(const json& request) {
  if (!running_) {
    return out_.response(request, true);  // stopped already: nothing to do
  }
  if (call(request, Command::Halt, {}, "pause")) {
    out_.response(request, true);
  }
}

void Adapter::restart(const json& request) {
  resumeAsked_ = true;
  if (!call(request, Command::Reset, {}, "restart")) {
    resumeAsked_ = false;
    return;
  }
  lastStop_.reset();
  out_.response(request, true);
}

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

void Adapter::pollEvents() {
  while (link_.isOpen()) {
    Event event;
    const Wait wait = link_.readEvent(event, 0);
    if (wait == Wait::TimedOut || wait == Wait::Interrupted) {
      return;
    }
    if (wait == Wait::Oversized) {
      out_.output("stderr", "icddap: the debug server sent an event longer than the limit; dropped");
      continue;
    }
    onEvent(event);
  }
}

void Adapter::onEvent(const Event& event) {
  switch (event.kind) {
    case EventKind::Stopped: {
      running_ = false;
      lastStop_ = icdclient::Position{event.file, event.line};
      json body{{"reason", stopReason(event.reason)}, {"threadId", 1}, {"allThreadsStopped", true}};
      if (event.reason == Reason::Breakpoint && breakpointId_ != 0) {
        body["hitBreakpointIds"] = json::array({breakpointId_});
      }
      char description[64];
      std::snprintf(description, sizeof description, "%s, %.1f V", icdclient::reasonWord(event.reason), event.volts);
      body["description"] = description;
      resumeAsked_ = false;
      out_.event("stopped", std::move(body));
      return;
    }
    case EventKind::Running:
      running_ = true;
      lastStop_.reset();
      if (!resumeAsked_) {
        out_.event("continued", json{{"threadId", 1}, {"allThreadsContinued", true}});
      }
      resumeAsked_ = false;
      return;
    case EventKind::Ended:
      if (event.reason == Reason::Unexpected) {
        return endSession("the debug server ended the session on a fatal error (stoped$unexpected)");
      }
      return endSession("the debug server ended the session");
    case EventKind::Closed:
      return endSession("the connection to the debug server closed");
    case EventKind::Started:
    case EventKind::Unknown:
      out_.output("console", "icddap: event from the debug server: " + icdclient::excerpt(event.raw));
      return;
  }
}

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

void Adapter::finishSession() {
  if (link_.isOpen()) {
    if (sessionUp_) {
      link_.call(Command::Stop, {}, replyTimeoutMs_);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishMs);
      Event event;
      while (std::chrono::steady_clock::now() < deadline) {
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

void Adapter::shutdown() {
  finishSession();
  over_ = true;
}

}  // namespace icddap
