// icddap's adapter: takes DAP requests, drives one icdserver session over
// the client library's Connection, and turns the server's events into DAP
// events. Requests are handled one at a time, each waiting at most the reply
// time-out for the server; the target's stops arrive later, through
// pollEvents(), as the main loop sees the event channel readable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client/connection_target.h"
#include "client/dap/variables.h"
#include "client/dap/writer.h"
#include "client/launch_options.h"
#include "client/launcher.h"
#include "client/program_model.h"
#include "client/target_control.h"

namespace icddap {

class Adapter {
 public:
  explicit Adapter(Writer& out);
  ~Adapter();

  /// One message's JSON text, as the framing delivered it.
  void handleMessage(const std::string& text);
  /// A message the framing dropped (why says what was wrong).
  void handleFramingError(const std::string& why);

  /// The event channel, for the main loop's wait; kInvalid without a session.
  icdclient::net::Handle eventHandle() const;
  bool eventBuffered() const { return link_.eventBuffered(); }
  /// Reads and handles the events that have arrived.
  void pollEvents();

  /// The editor has gone (end of input): ends the session and its programs.
  void shutdown();
  /// True once disconnect has been answered.
  bool done() const { return done_; }

 private:
  // adapter.cpp: requests and events, and the target's execution.
  void dispatch(const json& request);
  void initialize(const json& request);
  void configurationDone(const json& request);
  void resume(const json& request, icdclient::Motion motion);
  void pause(const json& request);
  void restart(const json& request);
  void onEvent(const icdclient::Event& event);
  /// A motion the editor did not ask for (it hears of it as "continued").
  void moveUnasked(icdclient::Motion motion);
  void reportStop(const icdclient::Stop& stop);
  bool needSession(const json& request);
  bool needHalted(const json& request);
  /// A command and its reply; on failure answers request with an error and
  /// gives none.
  std::optional<icdclient::ReplyValue> call(const json& request, icdclient::Command command,
                                            const std::vector<std::string>& fields, const char* what);

  // adapter_session.cpp: the session's life.
  void launch(const json& request, bool attach);
  void disconnect(const json& request, bool terminateOnly);
  /// The source directory of a launch: the one given, else the editor's
  /// workspace folder or the object's folder, whichever holds the sources.
  bool chooseSourceDir(const std::string& given, const std::string& workspace, const std::string& object,
                       std::string& chosen, std::string& error) const;
  /// A line of a started program's output, the server's known texts in plain words.
  void programOutput(const char* program, bool isError, const std::string& line);
  void endSession(const std::string& why);
  void finishSession();

  // adapter_data.cpp: breakpoints, frames, values, memory, disassembly.
  void setBreakpoints(const json& request);
  void setInstructionBreakpoints(const json& request);
  void stackTrace(const json& request);
  /// scopes, variables, evaluate, setVariable, setExpression: answered by
  /// the values view; what (a request of the view) gives the body.
  void answerValues(const json& request, json (VariablesView::*what)(const json&), bool halted);
  void readMemory(const json& request);
  void writeMemory(const json& request);
  void disassemble(const json& request);
  std::string sourcePath(const std::string& file) const;

  // The editor's breakpoints on the target's one.
  /// A breakpoint the editor asked for: a source line or a program word.
  struct UserBreakpoint {
    int id = 0;
    std::string path;     ///< the source's path; empty for an instruction breakpoint
    long line = 0;        ///< the line asked for (counted from 1)
    long codeLine = 0;    ///< where it is set: the first line with code from line on; 0: none
    long address = -1;    ///< an instruction breakpoint's program word address
    long order = 0;       ///< when it was added: the latest one that can be set is armed
    std::string problem;  ///< why it cannot be set; empty when it can
  };
  /// Puts a file's breakpoints (path empty: the instruction breakpoints) in
  /// place of its earlier ones, arms the latest, and answers the request.
  void replaceBreakpoints(const json& request, const std::string& path, std::vector<UserBreakpoint> wanted);
  /// Arms the latest breakpoint that can be set; false (request answered
  /// with an error) when the server could not be asked.
  bool armLatest(const json& request);
  json breakpointState(const UserBreakpoint& bp) const;

  // The controller's commands go over link_ with the reply time-out.
  class Calls : public icdclient::CommandLink {
   public:
    explicit Calls(Adapter& adapter) : adapter_(adapter) {}
    icdclient::CallResult call(icdclient::Command command, const std::vector<std::string>& fields) override;

   private:
    Adapter& adapter_;
  };

  Writer& out_;
  icdclient::Connection link_;
  std::unique_ptr<icdclient::Launcher> launcher_;
  icdclient::ProgramModel program_;
  icdclient::ProgramSymbols symbols_;  ///< the object's typed symbols and the equates
  Calls calls_{*this};
  icdclient::TargetControl control_{calls_, &program_};
  icdclient::ConnectionTarget target_{calls_};
  VariablesView values_;
  std::string sourceDir_;
  bool launched_ = false;     ///< the programs were started by us
  bool sessionUp_ = false;    ///< the start command was answered
  bool over_ = false;         ///< the session ended (terminated sent)
  bool done_ = false;
  bool running_ = false;
  bool editorMotion_ = false;     ///< the editor asked for the motion in progress: no continued event for it
  bool continuedSent_ = false;    ///< for the motion in progress
  bool runOnFromResetVector_ = false;  ///< a launch or restart without stopOnEntry: past the reset vector once
  bool runOnAfterReset_ = false;  ///< a restart without stopOnEntry: run once the reset has stopped
  bool stopOnEntry_ = false;
  bool linesStartAt1_ = true;
  bool invalidatedEvents_ = false;  ///< the editor reads its views again on an "invalidated" event
  int replyTimeoutMs_ = 10000;
  std::optional<double> shownVolts_;
  long programWords_ = 8192;  ///< program memory, for the disassembly's bounds
  // The editor's breakpoints, and the one armed in the target (its id).
  std::vector<UserBreakpoint> breakpoints_;
  int breakpointId_ = 0;  ///< 0: none
  int nextBreakpointId_ = 1;
  long breakpointOrder_ = 0;
};

}  // namespace icddap
