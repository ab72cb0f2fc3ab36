// A script run as firmware tests: `test NAME` lines split it into cases that
// run in order (each ends at the next `test` or the script's end), `expect`
// lines assert, and a failure fails its case. What follows a failure:
// - in a case: the rest of the case is skipped and the next case runs (the
//   target halted first when it still runs); --stop-on-failure ends the run;
// - outside the cases (a script without `test`, or before the first one):
//   the script ends, as any script does at its first failing command;
// - a script error (unknown command, wrong arguments, bad expression) ends it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "client/cli/junit.h"
#include "client/cli/session.h"

namespace icdclient {

/// Passes a session's words on to another Output, keeping the first failure
/// of each line and what a test case printed.
class CaseOutput : public Output {
 public:
  explicit CaseOutput(Output& to) : to_(to) {}
  void line(const std::string& text) override;
  void error(const std::string& text) override;

  /// Forgets the last line's failure.
  void beginLine() { firstError_.reset(); }
  const std::optional<std::string>& firstError() const { return firstError_; }
  /// What has been printed since the last take (at most kKeptBytes of it).
  std::string takeKept();

  static constexpr size_t kKeptBytes = 64 * 1024;

 private:
  void keep(const std::string& text);

  Output& to_;
  std::optional<std::string> firstError_;
  std::string kept_;
  bool cut_ = false;
};

class ScriptCases {
 public:
  /// script: the name messages and the report give it.
  ScriptCases(std::string script, Session& session, CaseOutput& out, bool stopOnFailure);

  /// Runs one line of the script (number counts from 1). False when the
  /// script ends here.
  bool line(const std::string& text, long number);

  /// The script has ended (at its end, or early: ended says why, e.g.
  /// "interrupted", empty otherwise). Closes the last case and prints the
  /// summary of the cases.
  SuiteResult finish(const std::string& ended);

  /// A script error ended it.
  bool scriptError() const { return scriptError_; }
  /// A case failed after which the run goes on with the next case or script.
  bool failedInCases() const { return failedInCases_; }
  /// The run must end: a failure outside the cases, a script error, or any
  /// failure with --stop-on-failure.
  bool endsRun() const { return endsRun_; }

 private:
  using Clock = std::chrono::steady_clock;

  void open(std::string name, long line);
  /// Ends the current case (atEnd: the script's end) and files its result.
  void close(bool atEnd);
  /// Records the current case's failure; false when the script ends here.
  bool fail(long number, const std::string& message, bool error);
  bool runExpect(const std::string& text, long number);
  bool runCommand(const std::string& text, long number);

  std::string script_;
  Session& session_;
  CaseOutput& out_;
  bool stopOnFailure_;
  SuiteResult suite_;
  Clock::time_point started_;
  CaseResult current_;
  Clock::time_point caseStarted_;
  long lastLine_ = 0;
  bool inCase_ = false;     ///< a `test` has begun the current case
  bool skipping_ = false;   ///< the current case failed: its lines are skipped
  bool scriptError_ = false;
  bool failedInCases_ = false;
  bool endsRun_ = false;
};

}  // namespace icdclient
