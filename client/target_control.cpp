#include "client/target_control.h"

#include "client/replies.h"

#include <algorithm>

namespace icdclient {

namespace {

using m16::isa::flow_class;

SourceLine lineOf(const Event& event) { return SourceLine{event.file, event.line}; }

std::string routineName(const ProgramModel& model, uint32_t pc) {
  const std::string name = model.nameAt(pc);
  return name.empty() ? "the code here" : name + "()";
}

}  // namespace

// File names come from the server or the object: shown escaped, so that none
// can act on the terminal.
std::string positionText(const SourceLine& where) { return printable(where.file) + ":" + std::to_string(where.line); }

ControlOutcome TargetControl::send(Command command, const std::vector<std::string>& fields) {
  const CallResult r = link_.call(command, fields);
  if (!r.ok) {
    return ControlOutcome::failure(r.error);
  }
  if (const bool* accepted = std::get_if<bool>(&r.value); accepted != nullptr && !*accepted) {
    return ControlOutcome::failure("the debug server refused it (ng)");
  }
  return {};
}

void TargetControl::started() {
  lastStop_.reset();
  pc_.reset();
  moving_.reset();
  if (model() != nullptr) {
    pc();
  }
}

std::optional<SourceLine> TargetControl::position() const {
  if (lastStop_) {
    return lineOf(*lastStop_);
  }
  if (pc_ && model() != nullptr) {
    if (const SourceLine* where = model_->lineAt(*pc_)) {
      return *where;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> TargetControl::pc() {
  if (!pc_) {
    const CallResult r = link_.call(Command::ProgramCounter, {});
    if (r.ok) {
      pc_ = std::get<Registers>(r.value).pc;
    }
  }
  return pc_;
}

ControlOutcome TargetControl::arm(uint32_t address) {
  if (armed_ && *armed_ == address) {
    return {};
  }
  const ControlOutcome o =
      address == 0 ? send(Command::ClearBreakpoint) : send(Command::SetBreakpointAtAddress, {std::to_string(address)});
  if (o.ok) {
    armed_ = address;
  } else {
    armed_.reset();
  }
  return o;
}

ControlOutcome TargetControl::setBreakpoint(const std::string& file, int line) {
  const std::string where = positionText(SourceLine{file, line});
  if (model() == nullptr) {
    // The server finds the line's address itself.
    const CallResult r = link_.call(Command::SetBreakpointAtLine, {file, std::to_string(line)});
    if (!r.ok) {
      return ControlOutcome::failure(r.error);
    }
    if (!std::get<bool>(r.value)) {
      return ControlOutcome::failure("no code at " + where + "; the breakpoint stays as it was");
    }
    armed_.reset();  // the server knows the address, we do not
    user_ = Breakpoint{true, SourceLine{file, line}, 0, 0, false};
    return {};
  }
  const std::optional<uint32_t> address = model_->addressOfLine(file, line);
  if (!address) {
    return ControlOutcome::failure("no code at " + where + "; the breakpoint stays as it was");
  }
  const bool exact = soleEntryFromBefore(*model_, *address);
  const uint32_t armed = exact ? *address - 1 : *address;
  if (const ControlOutcome o = arm(armed); !o.ok) {
    return o;
  }
  const size_t slash = file.find_last_of("/\\");
  user_ = Breakpoint{true, SourceLine{slash == std::string::npos ? file : file.substr(slash + 1), line}, *address,
                     armed, exact};
  return {};
}

ControlOutcome TargetControl::setBreakpointAt(uint32_t address) {
  if (const ControlOutcome o = arm(address); !o.ok) {
    return o;
  }
  user_ = Breakpoint{true, SourceLine{}, address, address, false};
  return {};
}

ControlOutcome TargetControl::clearBreakpoint() {
  if (const ControlOutcome o = arm(0); !o.ok) {
    return o;
  }
  user_ = Breakpoint{};
  return {};
}

ControlOutcome TargetControl::begin(Motion motion) {
  if (moving_) {
    return ControlOutcome::failure("the target is moving");
  }
  Moving m;
  m.motion = motion;
  const ProgramModel* model = this->model();
  switch (motion) {
    case Motion::Run: {
      // With the model the user's breakpoint may have given way to a step's
      // break address; without it, the server holds what the user set.
      if (model != nullptr) {
        if (const ControlOutcome o = armUser(); !o.ok) return o;
      }
      // A run from the break address itself stops after that one word: at
      // the user's breakpoint, the run first leaves it and then runs on, so
      // that it does not stop there at once.
      m.leaveBreakpoint = model != nullptr && user_.set && pc_ && *pc_ == user_.armed;
      m.userArmed = true;
      if (const ControlOutcome o = send(Command::Run); !o.ok) return o;
      break;
    }
    case Motion::Reset:
      if (const ControlOutcome o = send(Command::Reset); !o.ok) return o;
      m.expected = {0};
      break;
    case Motion::Halt:
      if (const ControlOutcome o = send(Command::Halt); !o.ok) return o;
      break;
    case Motion::Finish: {
      if (model != nullptr) {
        const std::optional<uint32_t> at = pc();
        if (!at) {
          return ControlOutcome::failure("cannot read the program counter");
        }
        const ReturnWalk walk = walkToReturnAnyPage(*model, *at, user_.set ? user_.armed : 0);
        if (walk.end == ReturnWalk::End::Loop) {
          const SourceLine* loop = model->lineAt(walk.at);
          return ControlOutcome::failure(
              routineName(*model, *at) + " never returns (endless loop at " +
              (loop != nullptr ? positionText(*loop) : "address " + std::to_string(walk.at)) +
              "); the target stays where it is");
        }
        if (const ControlOutcome o = armUser(); !o.ok) return o;
      }
      m.userArmed = true;
      if (const ControlOutcome o = send(Command::StepOut); !o.ok) return o;
      break;
    }
    case Motion::StepInstruction:
    case Motion::NextInstruction:
    case Motion::Step:
    case Motion::Next: {
      const bool into = motion == Motion::Step || motion == Motion::StepInstruction;
      m.kind = into ? StepKind::Into : StepKind::Over;
      std::optional<uint32_t> at;
      if (model != nullptr) {
        at = pc();
      }
      if (!at) {
        // Without the model (or the PC) the server's own step: one instruction.
        if (const ControlOutcome o = send(into ? Command::StepInto : Command::StepOver); !o.ok) return o;
        break;
      }
      // The legs of a line step, or a call's legs for an instruction step.
      const auto startLegs = [&](const StepLeg& leg) -> ControlOutcome {
        moving_ = m;
        if (const ControlOutcome o = issue(leg); !o.ok) {
          moving_.reset();
          return o;
        }
        lastStop_.reset();
        return {};
      };
      const SourceLine* origin = model->lineAt(*at);
      if ((motion == Motion::Step || motion == Motion::Next) && origin != nullptr) {
        m.lineStep = true;
        m.origin = *origin;
        m.originStart = model->rangeAt(*at)->start;
        return startLegs(planLeg(*model, *at, m.kind));
      }
      if (model->classAt(*at) == flow_class::call) {
        // nexti enters a call and steps out again, which stops exactly behind
        // it; a routine without lines (where the server cannot stop) is
        // stepped over by the server, by stepi too.
        const StepLeg over = planLeg(*model, *at, StepKind::Over);
        if (!into || over.action == StepLeg::Action::StepOver) {
          return startLegs(over);
        }
      }
      if (const ControlOutcome o = send(into ? Command::StepInto : Command::StepOver); !o.ok) return o;
      m.expected = successorsOf(*model, *at);
      break;
    }
  }
  moving_ = m;
  lastStop_.reset();
  pc_.reset();
  return {};
}

ControlOutcome TargetControl::issue(const StepLeg& leg) {
  Moving& m = *moving_;
  m.expected = leg.successors;
  m.returnTo = leg.returnTo;
  m.steppingOut = false;
  m.userArmed = false;
  pc_.reset();
  switch (leg.action) {
    case StepLeg::Action::RunTo:
      if (const ControlOutcome o = arm(leg.breakAt); !o.ok) return o;
      return send(Command::Run);
    case StepLeg::Action::StepInto:
      return send(Command::StepInto);
    case StepLeg::Action::StepOver:
      return send(Command::StepOver);
  }
  return {};
}

ControlOutcome TargetControl::halt() {
  if (moving_) {
    moving_->haltAsked = true;
    return send(Command::Halt);
  }
  return begin(Motion::Halt);
}

void TargetControl::locate(const Event& event, const std::vector<uint32_t>& expected) {
  pc_.reset();
  if (model() == nullptr) {
    return;  // without the program a PC says little: the server's position is all
  }
  const SourceLine reported = lineOf(event);
  std::optional<uint32_t> only;
  int matches = 0;
  for (uint32_t candidate : expected) {
    const SourceLine* where = model_->lineAt(candidate);
    if (where != nullptr && *where == reported && (!only || *only != candidate)) {
      only = candidate;
      ++matches;
    }
  }
  if (matches == 1) {
    pc_ = only;
    return;
  }
  pc();
}

Stop TargetControl::finish(StopCause cause, const Event& event, std::string error) {
  Stop stop;
  stop.cause = cause;
  stop.event = event;
  stop.pc = pc_;
  stop.error = std::move(error);
  if (pc_ && model() != nullptr) {
    stop.instruction = model_->instructionAt(*pc_);
  }
  // A run or step out with the user's breakpoint armed that ends right
  // behind it stopped there.
  if (moving_ && moving_->userArmed && user_.set && pc_ && cause != StopCause::Halted && cause != StopCause::Reset &&
      model() != nullptr) {
    const std::vector<uint32_t> behind = successorsOf(*model_, user_.armed);
    if (std::find(behind.begin(), behind.end(), *pc_) != behind.end()) {
      stop.cause = StopCause::Breakpoint;
    }
  }
  if (stop.cause == StopCause::Breakpoint) {
    stop.breakpoint = user_;
  }
  moving_.reset();
  lastStop_ = event;
  return stop;
}

StopCause TargetControl::causeOf(Motion motion) {
  switch (motion) {
    case Motion::Run:
      return StopCause::Breakpoint;
    case Motion::Step:
      return StopCause::Step;
    case Motion::Next:
      return StopCause::Next;
    case Motion::StepInstruction:
      return StopCause::StepInstruction;
    case Motion::NextInstruction:
      return StopCause::NextInstruction;
    case Motion::Finish:
      return StopCause::Finish;
    case Motion::Reset:
      return StopCause::Reset;
    case Motion::Halt:
      return StopCause::Halted;
  }
  return StopCause::Other;
}

std::optional<Stop> TargetControl::onStop(const Event& event) {
  if (!moving_) {
    // Nobody here asked for it; say what the server says.
    locate(event, {});
    StopCause cause = StopCause::Other;
    switch (event.reason) {
      case Reason::Client:
        cause = StopCause::Halted;
        break;
      case Reason::Reset:
        cause = StopCause::Reset;
        break;
      default:
        break;
    }
    return finish(cause, event);
  }
  Moving& m = *moving_;
  if (m.haltAsked && event.reason != Reason::Client) {
    return std::nullopt;  // a leg's own stop; the halt's follows
  }
  if (event.reason == Reason::Client) {
    locate(event, {});
    return finish(StopCause::Halted, event);
  }
  if (event.reason == Reason::Reset) {
    locate(event, {0});
    return finish(StopCause::Reset, event);
  }
  switch (m.motion) {
    case Motion::Run:
      if (m.leaveBreakpoint && event.reason == Reason::Breakpoint) {
        m.leaveBreakpoint = false;
        if (const ControlOutcome o = send(Command::Run); o.ok) {
          return std::nullopt;
        } else {
          locate(event, {});
          return finish(StopCause::Other, event, o.error);
        }
      }
      locate(event, model() != nullptr && armed_ ? successorsOf(*model_, *armed_) : std::vector<uint32_t>{});
      if (event.reason == Reason::Breakpoint && !user_.set) {
        return finish(StopCause::ResetVector, event);
      }
      return finish(event.reason == Reason::Breakpoint ? StopCause::Breakpoint : StopCause::Other, event);
    case Motion::Reset:
    case Motion::Halt:
    case Motion::Finish:
      locate(event, m.expected);
      return finish(causeOf(m.motion), event);
    case Motion::StepInstruction:
    case Motion::NextInstruction:
    case Motion::Step:
    case Motion::Next:
      break;
  }
  locate(event, m.expected);
  if (model() == nullptr || !pc_) {
    return finish(causeOf(m.motion), event);
  }
  std::string error;
  if (continueLineStep(error)) {
    return std::nullopt;
  }
  return finish(causeOf(m.motion), event, error);
}

bool TargetControl::continueLineStep(std::string& error) {
  Moving& m = *moving_;
  const uint32_t q = *pc_;
  if (m.returnTo) {
    if (m.steppingOut || q == *m.returnTo) {
      const bool back = q == *m.returnTo;
      m.returnTo.reset();
      m.steppingOut = false;
      if (!back) {
        return false;  // stopped in the routine (a breakpoint, say)
      }
    } else {
      // The leg entered the routine; a step over leaves it again: to the
      // word behind the call with the server's step out, or, where the
      // routine never returns, with a run that only a breakpoint or a halt
      // ends.
      ControlOutcome o = armUser();
      if (o.ok) {
        const ReturnWalk walk = walkToReturnAnyPage(*model_, q, user_.set ? user_.armed : 0);
        o = send(walk.end == ReturnWalk::End::Loop ? Command::Run : Command::StepOut);
      }
      if (!o.ok) {
        error = o.error;
        return false;
      }
      m.steppingOut = true;
      m.userArmed = true;
      m.expected = {*m.returnTo};
      pc_.reset();
      return true;
    }
  }
  if (!m.lineStep) {
    return false;
  }
  const SourceLine* here = model_->lineAt(q);
  if (here == nullptr || !(*here == m.origin) || q == m.originStart) {
    return false;  // another line, or the same line again from its start
  }
  const ControlOutcome o = issue(planLeg(*model_, q, m.kind));
  if (!o.ok) {
    error = o.error;
    return false;
  }
  return true;
}

}  // namespace icdclient
