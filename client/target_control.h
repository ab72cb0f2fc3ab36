// The target as both front ends drive it, on top of the unchanged protocol:
// the user's one breakpoint and what the ICD's break cell holds, the program
// counter wherever it is known, and every motion (run, the source-line and
// instruction steps, step out, reset, halt) turned into protocol commands
// and followed stop by stop until the user's stop.
//
// A source-line step is a series of legs (client/code_flow.h): each a run
// with the break address on the leg's last word, or a protocol step at a
// call. The break address of a leg stays armed after the step; the user's
// breakpoint is armed again before anything that needs it (a run, a step
// out), which saves a command on every step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/code_flow.h"
#include "client/connection.h"
#include "client/program_model.h"

namespace icdclient {

/// The front end's request channel, as the controller uses it.
class CommandLink {
 public:
  virtual ~CommandLink() = default;
  /// Sends a command and reads its reply, within the front end's time-out.
  virtual CallResult call(Command command, const std::vector<std::string>& fields) = 0;
};

/// The user's breakpoint.
struct Breakpoint {
  bool set = false;
  SourceLine line;       ///< the line asked for; file empty for an address breakpoint
  uint32_t address = 0;  ///< the line's first word, or the address asked for (0: not known)
  uint32_t armed = 0;    ///< the word the ICD's break cell gets
  bool exact = false;    ///< armed on the word before: the target stops at the line, before it runs
};

enum class Motion { Run, Step, Next, StepInstruction, NextInstruction, Finish, Reset, Halt };

/// Why the target stands where it stands.
enum class StopCause {
  Breakpoint,   ///< the user's breakpoint
  ResetVector,  ///< a run without a breakpoint: the break cell holds 0, so the ICD stopped behind word 0
  Halted,
  Reset,
  Step,
  Next,
  StepInstruction,
  NextInstruction,
  Finish,
  Other,  ///< a stop no motion of ours asked for
};

struct Stop {
  StopCause cause = StopCause::Other;
  Event event;                 ///< the server's stop event: file, line, supply, reason
  std::optional<uint32_t> pc;  ///< where the PC stands, when known
  std::string instruction;     ///< the instruction there (from the model)
  Breakpoint breakpoint;       ///< Breakpoint: the one hit
  std::string error;           ///< a command of the motion failed: it ended here
};

/// The outcome of a request to the controller.
struct ControlOutcome {
  bool ok = true;
  std::string error;  ///< why not, for the user
  static ControlOutcome failure(std::string why) { return {false, std::move(why)}; }
};

class TargetControl {
 public:
  /// model may be null (connected without the object): then steps move one
  /// instruction and positions come from the server.
  TargetControl(CommandLink& link, const ProgramModel* model) : link_(link), model_(model) {}

  const ProgramModel* model() const { return model_ != nullptr && model_->loaded() ? model_ : nullptr; }

  /// The start command was answered: the target stands at the reset vector.
  /// With the model, reads the PC so that the position is known at once.
  void started();

  /// The position: of the last stop, else of the PC by the model.
  std::optional<SourceLine> position() const;
  /// The PC where known (without a command).
  std::optional<uint32_t> knownPc() const { return pc_; }
  /// The PC, read from the target when not known.
  std::optional<uint32_t> pc();
  /// Something may have moved the PC (a write of data address 0x02).
  void forgetPc() { pc_.reset(); }
  /// The PC as a reply reported it.
  void notePc(uint32_t pc) { pc_ = pc; }

  // The user's breakpoint. Errors are for the user ("no code at main.c:99").
  ControlOutcome setBreakpoint(const std::string& file, int line);
  ControlOutcome setBreakpointAt(uint32_t address);
  ControlOutcome clearBreakpoint();
  const Breakpoint& breakpoint() const { return user_; }

  /// Starts a motion: the target moves and a stop follows (on the event
  /// channel, handed to onStop). Refused before anything is sent where the
  /// motion cannot end (finish from code that never returns).
  ControlOutcome begin(Motion motion);
  /// Halts the target; during a motion, the motion ends at the halt's stop.
  ControlOutcome halt();
  /// A stop event. During a motion: the user's stop when the motion is over,
  /// none when it has moved the target on (another stop follows). Outside a
  /// motion: the stop, described.
  std::optional<Stop> onStop(const Event& event);
  bool moving() const { return moving_.has_value(); }
  std::optional<Motion> motion() const { return moving_ ? std::optional<Motion>(moving_->motion) : std::nullopt; }
  /// The session ended: forget the motion in progress.
  void abandon() { moving_.reset(); }

 private:
  struct Moving {
    Motion motion = Motion::Run;
    bool haltAsked = false;
    StepKind kind = StepKind::Over;
    bool lineStep = false;
    SourceLine origin;
    uint32_t originStart = 0;
    std::vector<uint32_t> expected;    ///< where the current leg may leave the PC
    std::optional<uint32_t> returnTo;  ///< a leg entered a routine called from returnTo - 1
    bool steppingOut = false;          ///< the current leg steps out of it again
    bool userArmed = false;            ///< the current leg runs with the user's breakpoint armed
    bool leaveBreakpoint = false;      ///< a run from the breakpoint's own word: its first stop is not the user's
  };

  ControlOutcome send(Command command, const std::vector<std::string>& fields = {});
  ControlOutcome arm(uint32_t address);
  ControlOutcome armUser() { return arm(user_.set ? user_.armed : 0); }
  ControlOutcome issue(const StepLeg& leg);
  /// Finds the PC after a stop: the one expected place whose line is the
  /// event's, else read (with the model only).
  void locate(const Event& event, const std::vector<uint32_t>& expected);
  /// Plans and issues the next leg of a line step, or says it is over.
  bool continueLineStep(std::string& error);
  Stop finish(StopCause cause, const Event& event, std::string error = "");
  static StopCause causeOf(Motion motion);

  CommandLink& link_;
  const ProgramModel* model_;
  Breakpoint user_;
  std::optional<uint32_t> armed_;  ///< the server's breakpoint address, once we set it
  std::optional<uint32_t> pc_;
  std::optional<Event> lastStop_;
  std::optional<Moving> moving_;
};

/// "main.c:44".
std::string positionText(const SourceLine& where);

}  // namespace icdclient
