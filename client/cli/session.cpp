/*
 * Runs the debug session's input lines, either through the verb table or as raw protocol text sent
 * as typed, over one Connection. It keeps the started_, running_ and over_ flags in step with
 * replies (call, runRaw) and events (onEvent), and these flags decide what each later line may do.
 * After a resuming command, followResume waits for the stop as the line's mode asks. Each stop is
 * shown with its source line, the supply voltage when it changed, and the displays. awaitReady
 * comes first, execute runs each line, and finish sends the stop command and closes the link.
 */
#include "client/cli/session.h"

#include <chrono>

#include "client/cli/format.h"
#include "client/cli/verbs.h"

namespace icdclient {

namespace {

using Clock = std::chrono::steady_clock;

// How long finish and a raw stop command wait for the events that end the session.
constexpr int kFinishWaitMs = 3000;
// After an interactive run, the events that arrive within this time (such as "running") are shown
// before the prompt returns.
constexpr int kRunEventMs = 200;

// Rounds up to whole seconds, e.g. 1500 ms gives "2 s" and 1 ms gives "1 s".
std::string seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

// A motion's stop in the server's reason words, as 'expect reason' takes
// them: a line or instruction step is a step or a next whatever its legs
// were, the stop behind the reset vector a breakpoint's.
Reason reasonOf(const Stop& stop) {
  // Only StopCause::Other keeps the reason the server sent with the event; every other cause maps
  // to a fixed Reason.
  switch (stop.cause) {
    case StopCause::Breakpoint:
    case StopCause::ResetVector:
      return Reason::Breakpoint;
    case StopCause::Halted:
      return Reason::Client;
    case StopCause::Reset:
      return Reason::Reset;
    case StopCause::Step:
    case StopCause::StepInstruction:
      return Reason::StepInto;
    case StopCause::Next:
    case StopCause::NextInstruction:
      return Reason::StepOver;
    case StopCause::Finish:
      return Reason::StepOut;
    case StopCause::Other:
      break;
  }
  return stop.event.reason;
}

}  // namespace

// sources_ is built from settings_.sourceDirectories, which works because settings_ is declared,
// and so constructed, before sources_.
Session::Session(Connection& link, Output& out, SessionSettings settings)
    : link_(link),
      out_(out),
      settings_(std::move(settings)),
      sources_(settings_.sourceDirectories),
      control_(*this, settings_.model) {
  // A data write may move the PC (its low byte is data address 0x02): it is
  // read again when next needed.
  target_.onWrite([this](uint32_t, size_t) { control_.forgetPc(); });
}

// The target is handed to the context only while the session is started, halted and not over. A
// function scope is looked up only when symbols with functions exist and the PC is known.
EvalContext Session::evalContext() {
  // An empty symbol table, so that the context always has symbols to refer to when no object was
  // given.
  static const ProgramSymbols kNoSymbols;
  const ProgramSymbols& symbols = settings_.symbols != nullptr ? *settings_.symbols : kNoSymbols;
  const bool halted = started_ && !running_ && !over_;
  const Function* scope = nullptr;
  if (halted && settings_.symbols != nullptr && !settings_.symbols->functions().empty()) {
    if (const std::optional<uint32_t> pc = control_.pc()) {
      scope = symbols.functionAt(*pc);
    }
  }
  EvalContext context(symbols, halted ? &target_ : nullptr, scope);
  // Examples with a history of 5 values: name "" gives n=0, the last value; "$" gives n=1, the one
  // before; "$2" gives the value at index 2; "3" gives history_[2]. The n > 1000000 check stops
  // the digit loop before n can overflow.
  context.convenience = [this](std::string_view name) -> std::optional<Value> {
    // $ and $$ are the last value and the one before, $N the Nth value
    // printed, $$N the Nth back from the last.
    const bool back = name.empty() || name[0] == '$';
    const std::string_view digits = name.empty() ? name : back ? name.substr(1) : name;
    size_t n = back && name.size() == 1 ? 1 : 0;
    for (const char c : digits) {
      if (c < '0' || c > '9' || n > 1000000) {
        return std::nullopt;
      }
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    if (back) {
      // A count back that reaches past the first value finds nothing instead of reading out of
      // range.
      return n < history_.size() ? std::optional<Value>(history_[history_.size() - 1 - n]) : std::nullopt;
    }
    return n >= 1 && n <= history_.size() ? std::optional<Value>(history_[n - 1]) : std::nullopt;
  };
  return context;
}

// The returned number is 1-based (the first value is 1), matching what $N looks up.
size_t Session::remember(const Value& value) {
  history_.push_back(value);
  return history_.size();
}

void Session::afterStop(const Stop& stop) {
  // A stop resets the list place, so the next list starts again from the new position.
  listPlace_ = {};
  // The temporary breakpoint is deleted at its hit only when no until/advance borrowing is
  // pending; while one is, the restore below decides what the breakpoint becomes.
  if (stop.cause == StopCause::Breakpoint && temporaryBreakpoint_ && !restoreAtStop_) {
    temporaryBreakpoint_ = false;
    if (const ControlOutcome o = control_.clearBreakpoint(); o.ok) {
      out_.line("temporary breakpoint " + std::to_string(breakpointNumber_) + " cleared");
    } else {
      out_.error("cannot delete the temporary breakpoint: " + o.error);
    }
  }
  if (restoreAtStop_) {
    const Breakpoint bp = *restoreAtStop_;
    // It is reset before the control call, so a failing restore is reported once and not tried
    // again at the next stop.
    restoreAtStop_.reset();
    // An unset saved breakpoint is cleared, one without a file is set again at its address, and
    // any other is set again at its file and line.
    const ControlOutcome o = !bp.set                ? control_.clearBreakpoint()
                             : bp.line.file.empty() ? control_.setBreakpointAt(bp.address)
                                                    : control_.setBreakpoint(bp.line.file, bp.line.line);
    if (!o.ok) {
      out_.error("cannot set the breakpoint again: " + o.error);
    }
  }
}

void Session::setInterrupt(net::Handle handle, std::function<InterruptAction()> take) {
  interruptHandle_ = handle;
  takeInterrupt_ = std::move(take);
}

bool Session::awaitReady(int timeoutMs) {
  Event event;
  const Wait wait = link_.readEvent(event, timeoutMs);
  // Only a Started event counts as ready. Every other outcome is reported and marks the session
  // over, so later lines are refused.
  if (wait == Wait::Text && event.kind == EventKind::Started) {
    return true;
  }
  if (wait == Wait::TimedOut) {
    out_.error("the debug server did not report ready within " + seconds(timeoutMs));
  } else if (wait == Wait::Text && event.kind == EventKind::Ended) {
    out_.error("the debug server ended before the session began (its messages say why)");
  } else if (wait == Wait::Text) {
    out_.error("the debug server began with '" + excerpt(event.raw) + "' instead of 'debuggerStarted'");
  } else {
    out_.error(std::string("the debug server did not start the session: ") + waitText(wait));
  }
  over_ = true;
  return false;
}

CallResult Session::call(Command command, const std::vector<std::string>& fields) {
  link_.setInterrupt(net::kInvalid);  // a reply is always read whole
  CallResult result = link_.call(command, fields, settings_.replyTimeoutMs);
  // A closed link ends the session, and the target can no longer be counted as running.
  if (result.wait == Wait::Closed) {
    over_ = true;
    running_ = false;
  }
  return result;
}

std::optional<Position> Session::currentPosition(bool askServer) {
  // The position known from the last stop is used first; the server is asked only when asked for
  // and the session is started, halted and not over.
  if (const std::optional<SourceLine> here = control_.position()) {
    return Position{here->file, here->line};
  }
  if (!askServer || !started_ || over_ || running_) {
    return std::nullopt;
  }
  const CallResult r = call(Command::CurrentPosition, {});
  if (!r.ok) {
    return std::nullopt;
  }
  return std::get<Position>(r.value);
}

void Session::noteStarted() {
  started_ = true;
  control_.started();
}

void Session::showStop(const Stop& stop) {
  for (const std::string& line : describeStop(stop)) {
    out_.line(line);
  }
  showSourceLine(stop.event.file, stop.event.line);
  // The supply line is printed at the first stop and afterwards only when the voltage differs from
  // the last one shown.
  if (!shownVolts_ || *shownVolts_ != stop.event.volts) {
    shownVolts_ = stop.event.volts;
    out_.line(describeSupply(stop.event.volts));
  }
  if (!stop.error.empty()) {
    out_.error("the step ended here: " + stop.error);
  }
}

bool Session::move(const char* verb, Motion motion) {
  // The hint about instruction-sized steps without an object is printed once per session.
  if (control_.model() == nullptr && (motion == Motion::Step || motion == Motion::Next) && !steppingHintShown_) {
    steppingHintShown_ = true;
    out_.line("(without the program's object, step and next move one instruction; --object names it)");
  }
  // Cleared so that the Running event of this motion prints its "running" line again, once.
  runningShown_ = false;
  const ControlOutcome o = motion == Motion::Halt ? control_.halt() : control_.begin(motion);
  if (!o.ok) {
    out_.error(std::string(verb) + ": " + o.error);
    return false;
  }
  if (over_) {
    return false;
  }
  // Every motion but Run waits for its stop as a quick step; a run is followed only by its first
  // events.
  return followResume(mode_, motion != Motion::Run);
}

void Session::showSourceLine(const std::string& file, long line) {
  if (const std::optional<std::string> text = sources_.line(file, line)) {
    out_.line(std::to_string(line) + "\t" + *text);
  }
}

void Session::onEvent(const Event& event) {
  // In raw mode every event but Closed is echoed, and a Stopped event only records the reason and
  // clears running_, bypassing control_.
  if (settings_.raw && event.kind != EventKind::Closed) {
    out_.line("event: " + excerpt(event.raw));
  }
  switch (event.kind) {
    case EventKind::Stopped:
      if (settings_.raw) {
        running_ = false;
        lastStopReason_ = event.reason;
        return;
      }
      // onStop returns nothing for a stop after which the motion goes on, so running_ stays true
      // and nothing is shown.
      if (const std::optional<Stop> stop = control_.onStop(event)) {
        running_ = false;
        lastStopReason_ = reasonOf(*stop);
        showStop(*stop);
        afterStop(*stop);
      }
      return;
    case EventKind::Running:
      running_ = true;
      if (!settings_.raw && event.reason == Reason::Client && control_.motion() == Motion::Run && !runningShown_) {
        out_.line(describeEvent(event));
        runningShown_ = true;  // once for a run, however many times it resumes the target
      }
      return;
    case EventKind::Ended:
    case EventKind::Closed:
      // Both end the session: control_ drops its motion and nothing more can be sent.
      running_ = false;
      over_ = true;
      control_.abandon();
      if (event.kind == EventKind::Closed && quit_) {
        return;  // the connection closes after the session's end, as asked
      }
      // An unexpected end or a closed connection is reported as an error; an ordinary end is a
      // normal line, and it is silent in raw mode.
      if (event.reason == Reason::Unexpected || event.kind == EventKind::Closed) {
        out_.error(describeEvent(event));
      } else if (!settings_.raw) {
        out_.line(describeEvent(event));
      }
      return;
    case EventKind::Started:
    case EventKind::Unknown:
      if (!settings_.raw) {
        out_.line(describeEvent(event));
      }
      return;
  }
}

void Session::showDisplays() {
  // Checked before each display, as showing one may leave the target running or the session over,
  // and then the rest are skipped.
  for (const Display& display : displays_) {
    if (over_ || running_) {
      return;
    }
    showDisplay(*this, display);
  }
}

void Session::showEvents(int timeoutMs) {
  bool stopped = false;
  Event event;
  int wait = timeoutMs;
  // Only the first read waits for timeoutMs; wait is set to 0 afterwards, so the loop then drains
  // what has already arrived and stops at the first read that finds nothing.
  while (!over_) {
    link_.setInterrupt(net::kInvalid);
    const Wait result = link_.readEvent(event, wait);
    if (result != Wait::Text && result != Wait::Closed && result != Wait::Oversized) {
      break;
    }
    onEvent(event);
    stopped = stopped || (event.kind == EventKind::Stopped && !running_);
    wait = 0;
  }
  // Displays are shown once, after the drain, and only if a stop left the target halted.
  if (stopped) {
    showDisplays();
  }
}

bool Session::waitStop(int timeoutMs, bool* stopped) {
  *stopped = false;
  const bool unlimited = timeoutMs < 0;
  // The deadline is fixed once, so the stops in a multi-leg motion share one time budget; a
  // negative timeout passes -1, meaning no limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  while (running_ && !over_) {
    int left = -1;
    if (!unlimited) {
      left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      left = left < 0 ? 0 : left;
    }
    // Ctrl-C can break this wait only; the handle is switched off again at once, so replies are
    // never read in part.
    link_.setInterrupt(interruptHandle_);
    Event last;
    const Wait wait = link_.waitForStop(left, [this](const Event& e) { onEvent(e); }, last);
    link_.setInterrupt(net::kInvalid);
    if (wait == Wait::Text) {
      continue;  // a stop (the motion may go on after it) or the end
    }
    if (wait != Wait::Interrupted) {
      return false;  // timed out
    }
    // Without a handler, or when it asks to abort, the session is marked aborted and the wait
    // gives up; otherwise the target is halted and the loop waits for that halt's stop.
    if (!takeInterrupt_ || takeInterrupt_() == InterruptAction::Abort) {
      aborted_ = true;
      return false;
    }
    out_.line("halting");
    const ControlOutcome o = settings_.raw ? ControlOutcome{call(Command::Halt, {}).ok, "no reply"} : control_.halt();
    if (!o.ok) {
      out_.error("halt: " + o.error);
      return false;
    }
  }
  // True only when the target is halted in a live session, after the displays were shown.
  if (over_) {
    return false;
  }
  *stopped = true;
  showDisplays();
  return true;
}

bool Session::followResume(Mode mode, bool quick) {
  running_ = true;
  lastStopReason_.reset();
  if (mode == Mode::Script) {
    bool stopped = false;
    // A script line fails when the target does not stop in time; the timeout message is left out
    // when the session ended or Ctrl-C aborted, since those were already reported.
    if (waitStop(settings_.stopTimeoutMs, &stopped)) {
      return true;
    }
    if (!over_ && !aborted_) {
      out_.error("the target did not stop within " + seconds(settings_.stopTimeoutMs));
    }
    return false;
  }
  // An interactive step that has not stopped within quickStopMs still succeeds; the prompt returns
  // with the target running.
  if (quick) {
    bool stopped = false;
    waitStop(settings_.quickStopMs, &stopped);
    return !over_ && !aborted_;
  }
  showEvents(kRunEventMs);  // "running", before the prompt comes back
  return !over_;
}

bool Session::execute(const std::string& typed, Mode mode) {
  lineWrong_ = false;
  // Enter on an empty line at the prompt repeats the last step, next, stepi,
  // nexti, x or list (x and list going on where they ended).
  const bool blank = trimBlanks(typed).empty();
  // Only an interactive, non-raw blank line repeats; any non-blank line clears the repeat, and
  // runVerb may set it again.
  const std::string line = blank && mode == Mode::Interactive && !settings_.raw ? repeatLine_ : typed;
  if (!blank) {
    repeatLine_.clear();
  }
  if (over_) {
    out_.error("the session is over");
    return false;
  }
  // Events that arrived between lines are shown first, so the flags are current before the line is
  // checked against them.
  showEvents(0);
  if (over_) {
    return false;
  }
  mode_ = mode;
  return settings_.raw ? runRaw(line, mode) : runVerb(line, mode);
}

bool Session::runVerb(const std::string& line, Mode) {
  const std::vector<std::string> words = splitWords(line);
  if (words.empty() || words[0][0] == '#') {
    return true;
  }
  size_t consumed = 0;
  const Verb* verb = findVerb(words, consumed);
  if (verb == nullptr) {
    out_.error("unknown command '" + words[0] + "'; 'help' lists them");
    lineWrong_ = true;
    return false;
  }
  std::vector<std::string> args(words.begin() + static_cast<long>(consumed), words.end());
  // For a one-word verb such as "print/x foo", the suffix with its slash becomes the first
  // argument: args are {"/x", "foo"}.
  if (const size_t slash = words[0].find('/'); slash != std::string::npos && consumed == 1) {
    args.insert(args.begin(), words[0].substr(slash));  // print/x: the letters come first
  }
  const std::string name = verb->name;
  // The repeat line is stored before the started and running checks, so Enter repeats a step even
  // when the step was refused.
  if (name == "step" || name == "next" || name == "stepi" || name == "nexti") {
    repeatLine_ = line;
  } else if (name == "x" || name == "list") {
    repeatLine_ = name;  // without arguments: on from where it ended
  }
  std::string error;
  if ((verb->flags & kBeforeStart) == 0 && !started_) {
    out_.error("the session is not started yet: 'start [VOLTS]' first");
    return false;
  }
  if ((verb->flags & kNeedsHalted) != 0 && running_) {
    out_.error("the target is running: 'halt' it first");
    return false;
  }
  // A local verb runs in the client; any other is built into one request, sent with call, and its
  // reply is shown by the verb.
  if (verb->local != nullptr) {
    if (!verb->local(args, *this, error)) {
      if (!error.empty()) {  // empty: the verb has shown why
        out_.error(error);
      }
      return false;
    }
    return true;
  }
  Request request;
  if (!verb->build(args, *this, request, error)) {
    out_.error(std::string(verb->name) + ": " + error);
    lineWrong_ = true;
    return false;
  }
  const CallResult r = call(request.command, request.fields);
  if (!r.ok) {
    out_.error(std::string(verb->name) + ": " + r.error);
    if (r.wait == Wait::Closed) {
      showEvents(0);
    }
    return false;
  }
  if (!verb->show(request, r.value, *this, error)) {
    out_.error(std::string(verb->name) + ": " + error);
    return false;
  }
  return true;
}

bool Session::runRaw(const std::string& line, Mode mode) {
  if (line.empty()) {
    return true;
  }
  std::string error;
  // Stray replies are dropped first, so the reply read below belongs to this line.
  link_.dropStrayReplies();
  if (!link_.send(line + "\n", &error)) {
    out_.error(error);
    over_ = true;
    return false;
  }
  link_.setInterrupt(net::kInvalid);
  std::string reply;
  const Wait wait = link_.readReply(reply, settings_.replyTimeoutMs);
  if (wait != Wait::Text) {
    out_.error(std::string("no reply: ") + waitText(wait));
    if (wait == Wait::Closed) {
      over_ = true;
      showEvents(0);
    }
    return false;
  }
  if (!reply.empty() && reply.back() == '\n') {
    reply.pop_back();
  }
  out_.line(excerpt(reply, kMaxTextBytes));
  // The command is recognised from the letters of the line; an unrecognised line is just sent and
  // its reply shown.
  const std::optional<Command> command = commandBySum(letterSum(line));
  if (!command) {
    return true;
  }
  if (*command == Command::Start && reply == "ok") {
    started_ = true;
  }
  if (commandInfo(*command).resumes && reply == "ok") {
    running_ = true;
  }
  // After a stop command the session is quitting, and its end events are waited for.
  if (*command == Command::Stop) {
    quit_ = true;
    showEvents(kFinishWaitMs);
    return true;
  }
  if (commandInfo(*command).resumes) {
    return followResume(mode, *command != Command::Run);
  }
  return true;
}

bool Session::interruptAtPrompt() {
  if (!running_ || over_) {
    return false;
  }
  out_.line("halting");
  // In raw mode the halt goes out as a typed "halt" line, which the server reads as protocol text.
  if (settings_.raw) {
    execute("halt", Mode::Interactive);
    return true;
  }
  mode_ = Mode::Interactive;
  move("halt", Motion::Halt);
  return true;
}

void Session::finish() {
  quit_ = true;
  // Before start the stop is only sent, since the server answers nothing; after start its reply is
  // checked.
  if (!over_ && link_.isOpen()) {
    // Before the start command the server takes any other first command as
    // the end of the session and answers nothing; after it, "stop" is
    // answered with "ok" and "stoped$client".
    if (started_) {
      const CallResult r = call(Command::Stop, {});
      if (!r.ok) {
        out_.error("stop: " + r.error);
      }
    } else {
      std::string error;
      link_.send(*composeCommand(Command::Stop, {}), &error);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kFinishWaitMs);
    // Events are shown until the session ends or the deadline passes; each call waits only for the
    // time left.
    while (!over_ && Clock::now() < deadline) {
      showEvents(static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    }
  }
  // The link is closed and the session marked over, whether or not the end event came.
  link_.close();
  over_ = true;
}

}  // namespace icdclient
