// One debug session as icdclient drives it: runs the user's command lines
// (verbs, or protocol words in raw mode) over a Connection, keeps track of
// whether the session is started and the target running, shows replies and
// events, and waits for stops where a script needs them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/cli/source_files.h"
#include "client/connection.h"
#include "client/connection_target.h"
#include "client/evaluator.h"
#include "client/target_control.h"
#include "client/value_format.h"

namespace icdclient {

/// Where the session's words go.
class Output {
 public:
  virtual ~Output() = default;
  /// A line of normal output (no line end).
  virtual void line(const std::string& text) = 0;
  /// A line about a failure (no line end).
  virtual void error(const std::string& text) = 0;
};

/// What Ctrl-C means while the session waits for the target to stop.
enum class InterruptAction { Halt, Abort };

struct SessionSettings {
  int replyTimeoutMs = 10000;
  int stopTimeoutMs = 60000;       ///< scripts' wait for a stop; negative: no limit
  int quickStopMs = 10000;         ///< interactive: how long a step waits for its stop before the prompt
  bool raw = false;                ///< lines are protocol text, sent as typed
  std::vector<std::string> sourceDirectories;
  const ProgramModel* model = nullptr;  ///< the program, when its object was given
  const ProgramSymbols* symbols = nullptr;  ///< its typed symbols (from the same object)
};

/// An expression shown after every stop (display, watch).
struct Display {
  int number = 0;
  std::string expression;
  std::string format;  ///< the "/FMT" given, or empty
};

/// Where the last list ended, so that the next one goes on.
struct ListPlace {
  std::string file;
  long next = 0;  ///< the first line the next list shows
};

class Session : public CommandLink {
 public:
  enum class Mode { Interactive, Script };

  Session(Connection& link, Output& out, SessionSettings settings);

  /// Called when Ctrl-C arrives during a wait; says what to do about it. The
  /// handle given is readable while a Ctrl-C is pending.
  void setInterrupt(net::Handle handle, std::function<InterruptAction()> take);

  /// Waits for "debuggerStarted" (the server has found the ICD and loaded
  /// the program), at most timeoutMs.
  bool awaitReady(int timeoutMs);

  /// Runs one input line. False when it failed (the reason was shown).
  bool execute(const std::string& line, Mode mode);

  /// Shows the events that have arrived, waiting at most timeoutMs for one.
  void showEvents(int timeoutMs);

  /// Ends the session: the stop command (when started) and its "stoped"
  /// event, then the connections close.
  void finish();

  /// Ctrl-C at an idle prompt: halts a running target. True when it did.
  bool interruptAtPrompt();

  bool started() const { return started_; }
  bool running() const { return running_; }
  bool quitRequested() const { return quit_; }
  /// The server ended the session or the connection closed; nothing more can be sent.
  bool over() const { return over_; }
  /// A Ctrl-C asked to abandon everything.
  bool aborted() const { return aborted_; }
  /// The last line failed because of the line itself (an unknown command,
  /// wrong arguments), not because of the session or the target.
  bool lineWasWrong() const { return lineWrong_; }
  /// The reason of the stop the target stands at; none while it runs or
  /// before the first stop.
  std::optional<Reason> lastStopReason() const { return running_ ? std::nullopt : lastStopReason_; }

  // For the verbs.
  Output& out() { return out_; }
  SourceFiles& sources() { return sources_; }
  TargetControl& control() { return control_; }
  CallResult call(Command command, const std::vector<std::string>& fields) override;
  /// The file and line where the target stands, when known (or asked of the server).
  std::optional<Position> currentPosition(bool askServer);
  void showSourceLine(const std::string& file, long line);
  std::vector<Display>& displays() { return displays_; }
  /// The target's memory and registers over this session's requests (also
  /// while it runs: the server reads a running target too).
  TargetAccess& target() { return target_; }
  int nextDisplayNumber() { return nextDisplay_++; }
  /// The typed symbols, or null without the object.
  const ProgramSymbols* symbols() const { return settings_.symbols; }
  /// What expressions see: the symbols, the halted target, the function the
  /// PC stands in, the value history.
  EvalContext evalContext();
  /// Keeps a printed value; its number ($N).
  size_t remember(const Value& value);
  ListPlace& listPlace() { return listPlace_; }
  /// What the next x shows by default: the address after the last, its letters.
  uint32_t& nextExamine() { return nextExamine_; }
  FormatLetters& lastExamine() { return lastExamine_; }
  /// The breakpoint's number (each break counts one up, as gdb numbers them) and
  /// whether it is deleted at its first hit (tbreak).
  int& breakpointNumber() { return breakpointNumber_; }
  bool& temporaryBreakpoint() { return temporaryBreakpoint_; }
  /// A breakpoint to set again at the next stop (until/advance borrow the cell).
  std::optional<Breakpoint>& restoreAtStop() { return restoreAtStop_; }
  /// Completion of a line typed up to the cursor: where the word being
  /// completed starts and the candidates.
  Completion complete(std::string_view line);
  void requestQuit() { quit_ = true; }
  /// The start command was answered: the target stands at its reset vector.
  void noteStarted();
  /// Moves the target (the motion verbs) and follows it to its stop as the
  /// line's mode asks. False with the reason shown when it was refused or failed.
  bool move(const char* verb, Motion motion);

 private:
  bool runVerb(const std::string& line, Mode mode);
  bool runRaw(const std::string& line, Mode mode);
  /// After a resuming command's "ok": waits for the stop as the mode asks.
  bool followResume(Mode mode, bool quick);
  bool waitStop(int timeoutMs, bool* stopped);
  void onEvent(const Event& event);
  void showStop(const Stop& stop);
  void showDisplays();
  void afterStop(const Stop& stop);

  Connection& link_;
  Output& out_;
  SessionSettings settings_;
  SourceFiles sources_;
  net::Handle interruptHandle_ = net::kInvalid;
  std::function<InterruptAction()> takeInterrupt_;
  TargetControl control_;
  Mode mode_ = Mode::Interactive;  ///< of the line being run
  std::optional<double> shownVolts_;
  bool steppingHintShown_ = false;
  bool runningShown_ = false;
  bool started_ = false;
  bool running_ = false;
  bool quit_ = false;
  bool over_ = false;
  bool aborted_ = false;
  bool lineWrong_ = false;
  std::optional<Reason> lastStopReason_;  ///< of the stop the target stands at, in the server's words
  std::vector<Display> displays_;
  int nextDisplay_ = 1;
  ConnectionTarget target_{*this};
  std::vector<Value> history_;
  ListPlace listPlace_;
  uint32_t nextExamine_ = 0;
  FormatLetters lastExamine_{1, 'x', 'b'};
  int breakpointNumber_ = 0;
  bool temporaryBreakpoint_ = false;
  std::optional<Breakpoint> restoreAtStop_;
  std::string repeatLine_;  ///< what Enter on an empty line runs again
};

}  // namespace icdclient
