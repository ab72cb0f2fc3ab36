// The adapter's requests and events: the messages taken apart and
// dispatched, the capabilities, and the target's execution (run, steps,
// pause, restart) with the stops reported as the editor expects them.
#include "client/dap/adapter.h"

#include <chrono>

#include "client/dap/framing.h"
#include "client/stop_text.h"

namespace icddap {

using icdclient::CallResult;
using icdclient::Command;
using icdclient::ControlOutcome;
using icdclient::Event;
using icdclient::EventKind;
using icdclient::Motion;
using icdclient::Reason;
using icdclient::Stop;
using icdclient::StopCause;
using icdclient::Wait;

namespace {

// A stop as VS Code's own debuggers report theirs: the usual reason, and a
// short description the editor shows as it is.
struct StopLabel {
  const char* reason;
  const char* description;
};

// The controller's cause decides first; only StopCause::Other falls back to the event's reason,
// where anything but Breakpoint, Client and Reset reads as a step. A Finish stop is "step"
// whatever the event said.
StopLabel labelOf(const Stop& stop) {
  switch (stop.cause) {
    case StopCause::Breakpoint:
      return {"breakpoint", "Paused on breakpoint"};
    case StopCause::ResetVector:
      return {"entry", "Paused at the reset vector"};
    case StopCause::Halted:
      return {"pause", "Paused"};
    case StopCause::Reset:
      return {"entry", "Paused on entry"};
    case StopCause::Step:
    case StopCause::Next:
    case StopCause::StepInstruction:
    case StopCause::NextInstruction:
    case StopCause::Finish:
      return {"step", "Paused on step"};
    case StopCause::Other:
      break;
  }
  switch (stop.event.reason) {
    case Reason::Breakpoint:
      return {"breakpoint", "Paused on breakpoint"};
    case Reason::Client:
      return {"pause", "Paused"};
    case Reason::Reset:
      return {"entry", "Paused on entry"};
    default:
      return {"step", "Paused on step"};
  }
}

}  // namespace

// values_ reaches the target through three callbacks: memory access is withheld (null) while the
// target runs, registers come from a fresh CoreRegisters call whose failure becomes an EvalError,
// and the program counter comes from control_.
Adapter::Adapter(Writer& out)
    : out_(out),
      values_(symbols_, VariablesView::Access{
                            [this]() -> icdclient::TargetAccess* { return running_ ? nullptr : &target_; },
                            [this] {
                              const CallResult r = link_.call(Command::CoreRegisters, {}, replyTimeoutMs_);
                              if (!r.ok) throw icdclient::EvalError("cannot read the registers: " + r.error);
                              return std::get<icdclient::Registers>(r.value);
                            },
                            [this] { return control_.pc(); }}) {
  // Data address 0x02 is the program counter's low byte.
  target_.onWrite([this](uint32_t, size_t) { control_.forgetPc(); });
}

Adapter::~Adapter() { shutdown(); }

icdclient::net::Handle Adapter::eventHandle() const {
  // kInvalid while the link is down, so a caller waiting on it watches nothing.
  return link_.isOpen() ? link_.eventHandle() : icdclient::net::kInvalid;
}

void Adapter::handleFramingError(const std::string& why) {
  out_.error(json(nullptr), "icddap: dropped a message: " + why);
}

void Adapter::handleMessage(const std::string& text) {
  // Depth is checked on the raw text, so a deeply nested message is refused without being parsed.
  if (!nestingWithin(text)) {
    out_.error(json(nullptr), "icddap: a message nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return;
  }
  // Parsing without exceptions marks bad JSON as discarded instead of throwing.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    out_.error(json(nullptr), "icddap: a message that is no JSON");
    return;
  }
  if (!message.is_object() || !message.contains("type") || message["type"] != "request" ||
      !message.contains("command") || !message["command"].is_string()) {
    // Responses are ignored silently; any other non-request gets an error that echoes the message
    // if it is an object, else null.
    if (message.is_object() && message.contains("type") && message["type"] == "response") {
      return;  // an answer to a reverse request; none are sent
    }
    static const json kNone;
    out_.error(message.is_object() ? message : kNone, "icddap: a message that is no request");
    return;
  }
  if (!message.contains("arguments") || !message["arguments"].is_object()) {
    // A missing or non-object value is replaced by an empty object, so every handler can read the
    // arguments as an object.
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
  // The requests down to threads are answered with or without a session; every later one needs a
  // session that is up and not over.
  if (command == "initialize") return initialize(request);
  if (command == "launch") return launch(request, false);
  if (command == "attach") return launch(request, true);
  if (command == "disconnect") return disconnect(request, false);
  if (command == "terminate") return disconnect(request, true);
  if (command == "threads") {
    // One thread, id 1, stands for the target; every event uses that id.
    return out_.response(request, true, json{{"threads", json::array({{{"id", 1}, {"name", "target"}}})}});
  }
  if (!needSession(request)) {
    return;
  }
  if (command == "configurationDone") return configurationDone(request);
  if (command == "setBreakpoints") return setBreakpoints(request);
  if (command == "setInstructionBreakpoints") return setInstructionBreakpoints(request);
  if (command == "setExceptionBreakpoints") return out_.response(request, true, json{{"breakpoints", json::array()}});
  if (command == "continue") return resume(request, Motion::Run);
  if (command == "next") return resume(request, Motion::Next);
  if (command == "stepIn") return resume(request, Motion::Step);
  if (command == "stepOut") return resume(request, Motion::Finish);
  if (command == "pause") return pause(request);
  if (command == "restart") return restart(request);
  if (command == "stackTrace") return stackTrace(request);
  if (command == "scopes") return answerValues(request, &VariablesView::scopes, true);
  if (command == "variables") return answerValues(request, &VariablesView::variables, true);
  if (command == "setVariable") return answerValues(request, &VariablesView::setVariable, true);
  if (command == "setExpression") return answerValues(request, &VariablesView::setExpression, true);
  if (command == "evaluate") return answerValues(request, &VariablesView::evaluate, false);
  if (command == "readMemory") return readMemory(request);
  if (command == "writeMemory") return writeMemory(request);
  if (command == "disassemble") return disassemble(request);
  out_.error(request, "icddap does not support the request '" + command + "'");
}

void Adapter::initialize(const json& request) {
  const json& args = request["arguments"];
  // The client's line numbering and support for invalidated events are recorded before the
  // adapter's own capabilities are returned.
  linesStartAt1_ = args.value("linesStartAt1", true);
  invalidatedEvents_ = args.value("supportsInvalidatedEvent", false);
  out_.response(request, true,
                json{{"supportsConfigurationDoneRequest", true},
                     {"supportsSetVariable", true},
                     {"supportsSetExpression", true},
                     {"supportsValueFormattingOptions", true},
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
                     {"supportsSteppingGranularity", true},
                     {"supportsStepBack", false},
                     {"supportTerminateDebuggee", false},
                     {"supportsDataBreakpoints", false}});
}

void Adapter::configurationDone(const json& request) {
  // The target was reset by the start command and waits there: with
  // stopOnEntry it is reset again and stops at the entry; else it runs, past
  // the stop at the reset vector that a run without a breakpoint makes.
  const ControlOutcome o = control_.begin(stopOnEntry_ ? Motion::Reset : Motion::Run);
  if (!o.ok) {
    return out_.error(request, std::string(stopOnEntry_ ? "reset" : "run") + ": " + o.error);
  }
  running_ = true;
  editorMotion_ = false;  // the editor did not ask to resume: it hears of it
  // With stopOnEntry, the Running event sends no continued event; without it, continuedSent_ stays
  // false so onEvent sends one, since the editor did not ask for the run.
  continuedSent_ = stopOnEntry_;
  // Arms the run past the reset-vector stop, once (see reportStop).
  runOnFromResetVector_ = !stopOnEntry_;
  out_.response(request, true);
}

// For motions the adapter starts with no request to answer: a failure goes to stderr, and
// continuedSent_ keeps the Running event from sending continued again.
void Adapter::moveUnasked(Motion motion) {
  const ControlOutcome o = control_.begin(motion);
  if (!o.ok) {
    out_.output("stderr", "icddap: cannot run the target on: " + o.error);
    return;
  }
  running_ = true;
  editorMotion_ = false;
  continuedSent_ = true;  // the editor heard of it already (continued, restart)
}

icdclient::CallResult Adapter::Calls::call(Command command, const std::vector<std::string>& fields) {
  // Calls made through this link use the adapter's reply timeout.
  return adapter_.link_.call(command, fields, adapter_.replyTimeoutMs_);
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

// Wraps link_.call for request handlers: every failure is already answered as an error on the
// request, so callers only check for nullopt.
std::optional<icdclient::ReplyValue> Adapter::call(const json& request, Command command,
                                                   const std::vector<std::string>& fields, const char* what) {
  if (command == Command::WriteDataByte) {
    control_.forgetPc();  // data address 0x02 is the program counter's low byte
  }
  const CallResult r = link_.call(command, fields, replyTimeoutMs_);
  if (!r.ok) {
    out_.error(request, std::string(what) + ": " + r.error);
    // On a closed link, pollEvents runs now so the closed channel ends the session at once.
    if (r.wait == Wait::Closed) {
      pollEvents();
    }
    return std::nullopt;
  }
  // A bool reply of false is the server's refusal; other value types pass through unchecked.
  if (const bool* ok = std::get_if<bool>(&r.value); ok != nullptr && !*ok) {
    out_.error(request, std::string(what) + ": the debug server refused it (ng)");
    return std::nullopt;
  }
  return r.value;
}

void Adapter::resume(const json& request, Motion motion) {
  if (!needHalted(request)) {
    return;
  }
  // Instruction granularity turns step in and next into their instruction forms; continue and step
  // out stay as they are.
  const bool instruction = request["arguments"].value("granularity", "") == "instruction";
  if (instruction && motion == Motion::Step) {
    motion = Motion::StepInstruction;
  } else if (instruction && motion == Motion::Next) {
    motion = Motion::NextInstruction;
  }
  const char* what = motion == Motion::Run                                               ? "continue"
                     : motion == Motion::Next || motion == Motion::NextInstruction ? "next"
                     : motion == Motion::Finish                                    ? "step out"
                                                                                   : "step in";
  // Set before begin so the Running event of this motion sends no continued event; the response
  // already tells the editor.
  editorMotion_ = true;
  const ControlOutcome o = control_.begin(motion);
  if (!o.ok) {
    editorMotion_ = false;
    out_.error(request, std::string(what) + ": " + o.error);
    // A failure from a closed link is followed by pollEvents, which ends the session.
    if (!link_.isOpen()) {
      pollEvents();
    }
    return;
  }
  running_ = true;
  runOnFromResetVector_ = false;
  // Only continue says all threads continued; steps answer with an empty body.
  out_.response(request, true, motion == Motion::Run ? json{{"allThreadsContinued", true}} : json::object());
}

void Adapter::pause(const json& request) {
  if (!running_) {
    return out_.response(request, true);  // stopped already: nothing to do
  }
  const ControlOutcome o = control_.halt();
  if (!o.ok) {
    return out_.error(request, "pause: " + o.error);
  }
  // The stop itself is reported later, when pollEvents reads the halt's Stopped event.
  out_.response(request, true);
}

void Adapter::restart(const json& request) {
  // A moving target is halted and its stop read here within one reply timeout. The stop goes only
  // to control_, so the editor gets no stopped event, and events of other kinds read here are
  // passed over.
  if (control_.moving()) {
    if (const ControlOutcome o = control_.halt(); !o.ok) {
      return out_.error(request, "restart: " + o.error);
    }
    // The halt's stop ends the motion; the reset follows it.
    Event stop;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
    while (control_.moving() && link_.isOpen() && std::chrono::steady_clock::now() < deadline) {
      if (link_.readEvent(stop, replyTimeoutMs_) != Wait::Text) break;
      if (stop.kind == EventKind::Stopped) control_.onStop(stop);
    }
  }
  const ControlOutcome o = control_.begin(Motion::Reset);
  if (!o.ok) {
    return out_.error(request, "restart: " + o.error);
  }
  running_ = true;
  editorMotion_ = true;
  continuedSent_ = true;
  // Without stopOnEntry, the stop the reset makes is run past (see reportStop).
  runOnAfterReset_ = !stopOnEntry_;
  out_.response(request, true);
  // The adapter sends continued itself, and continuedSent_ keeps the Running event from sending
  // another.
  out_.event("continued", json{{"threadId", 1}, {"allThreadsContinued", true}});
}

void Adapter::pollEvents() {
  while (link_.isOpen()) {
    Event event;
    // A zero timeout takes only events already received, so polling never blocks; once the event
    // channel closes, link_ is no longer open and the loop ends.
    const Wait wait = link_.readEvent(event, 0);
    if (wait == Wait::TimedOut || wait == Wait::Interrupted) {
      return;
    }
    // An oversized event is reported and skipped, and the loop goes on.
    if (wait == Wait::Oversized) {
      out_.output("stderr", "icddap: the debug server sent an event longer than the limit; dropped");
      continue;
    }
    onEvent(event);
  }
}

void Adapter::onEvent(const Event& event) {
  switch (event.kind) {
    case EventKind::Stopped:
      // Only stops that control_ returns are reported; a Stopped event it returns nothing for goes
      // no further.
      if (const std::optional<Stop> stop = control_.onStop(event)) {
        reportStop(*stop);
      }
      return;
    case EventKind::Running:
      running_ = true;
      // continued goes out only for a motion the editor neither asked for nor has heard of, and at
      // most once per motion.
      if (!editorMotion_ && !continuedSent_) {
        out_.event("continued", json{{"threadId", 1}, {"allThreadsContinued", true}});
      }
      continuedSent_ = true;
      return;
    case EventKind::Ended:
      // The motion under way is dropped before the session ends.
      control_.abandon();
      if (event.reason == Reason::Unexpected) {
        return endSession("the debug server ended the session on a fatal error (stoped$unexpected)");
      }
      return endSession("the debug server ended the session");
    case EventKind::Closed:
      control_.abandon();
      return endSession("the connection to the debug server closed");
    case EventKind::Started:
    case EventKind::Unknown:
      // Started and unknown events are only shown on the console.
      out_.output("console", "icddap: event from the debug server: " + icdclient::excerpt(event.raw));
      return;
  }
}

void Adapter::reportStop(const Stop& stop) {
  running_ = false;
  // Any stop invalidates the values shown so far.
  values_.forget();
  // A restart without stopOnEntry chains two unasked runs: the Reset stop runs on and arms
  // runOnFromResetVector_, so the reset-vector stop after it runs on too; each flag is spent once.
  if (stop.cause == StopCause::Reset && runOnAfterReset_) {
    runOnAfterReset_ = false;
    runOnFromResetVector_ = true;
    return moveUnasked(Motion::Run);
  }
  if (stop.cause == StopCause::ResetVector && runOnFromResetVector_) {
    // The run of a launch or restart without stopOnEntry stopped behind the
    // reset vector (no breakpoint: the break cell holds 0): not a stop the
    // user asked for, so the target runs on, once.
    runOnFromResetVector_ = false;
    return moveUnasked(Motion::Run);
  }
  // A stop that is reported clears every pending run-on and motion flag, so the next motion starts
  // clean.
  runOnFromResetVector_ = false;
  runOnAfterReset_ = false;
  editorMotion_ = false;
  continuedSent_ = false;
  const StopLabel label = labelOf(stop);
  json body{{"reason", label.reason}, {"description", label.description}, {"threadId", 1}, {"allThreadsStopped", true}};
  // The hit breakpoint is named only when an id is recorded; 0 means none.
  if (stop.cause == StopCause::Breakpoint && breakpointId_ != 0) {
    body["hitBreakpointIds"] = json::array({breakpointId_});
  }
  const std::vector<std::string> lines = icdclient::describeStop(stop);
  // For a breakpoint stop with several description lines, the first becomes the event's text; all
  // lines still go to the console.
  if (stop.cause == StopCause::Breakpoint && lines.size() > 1) {
    body["text"] = lines.front();
  }
  for (const std::string& line : lines) {
    out_.output("console", line);
  }
  // The supply voltage is printed on the first stop and again only when it differs from the last
  // one printed.
  if (!shownVolts_ || *shownVolts_ != stop.event.volts) {
    shownVolts_ = stop.event.volts;
    out_.output("console", icdclient::describeSupply(stop.event.volts));
  }
  if (!stop.error.empty()) {
    out_.output("stderr", "icddap: the step ended here: " + stop.error);
  }
  out_.event("stopped", std::move(body));
}

}  // namespace icddap
