/*
 * Runs a script's lines and groups them into test cases opened by 'test NAME' lines, building a
 * SuiteResult of names, times, failures and captured output. Each line passes through line(),
 * which opens and closes cases and runs expectations and commands against the Session. On a
 * failure it records the current case's first failure and skips the rest of that case. CaseOutput
 * sits between the commands and the real output: it remembers the first error and keeps a bounded
 * copy of the text for a failed case's report. finish() closes the last case and prints the
 * totals.
 */
#include "client/cli/script_cases.h"

#include <cstdio>
#include <ctime>

#include "client/cli/expect.h"
#include "client/cli/verbs.h"

namespace icdclient {

namespace {

// UTC to the second. If gmtime fails, the text stays empty.
std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = "";
  if (const std::tm* t = std::gmtime(&now)) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", t);
  }
  return text;
}

// What follows the line's first word (which is word).
std::string afterWord(const std::string& text, const std::string& word) {
  // Finds the first occurrence of word, which is the line's first word because callers pass the
  // word splitWords found first. For example, '  test  boot ok' gives 'boot ok'.
  return trimBlanks(text.substr(text.find(word) + word.size()));
}

// Two decimals, e.g. 1.234 gives "1.23 s".
std::string secondsText(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

}  // namespace

void CaseOutput::line(const std::string& text) {
  keep(text);
  to_.line(text);
}

// Only the first error is remembered, and runCommand uses it as the failure message. Later errors
// are still printed and kept.
void CaseOutput::error(const std::string& text) {
  if (!firstError_) {
    firstError_ = text;
  }
  keep(text);
  to_.error(text);
}

// A line is kept only when it fits whole, with its newline, within kKeptBytes. The first line that
// does not fit adds one '[output cut]' marker, and nothing more is kept until takeKept.
void CaseOutput::keep(const std::string& text) {
  if (kept_.size() + text.size() + 1 <= kKeptBytes) {
    kept_ += text + "\n";
  } else if (!cut_) {
    kept_ += "[output cut]\n";
    cut_ = true;
  }
}

std::string CaseOutput::takeKept() {
  std::string kept = std::move(kept_);
  kept_.clear();
  cut_ = false;
  return kept;
}

// Discards whatever was kept before the script started, so the first case's output holds only its
// own lines.
ScriptCases::ScriptCases(std::string script, Session& session, CaseOutput& out, bool stopOnFailure)
    : script_(std::move(script)), session_(session), out_(out), stopOnFailure_(stopOnFailure) {
  suite_.script = script_;
  suite_.timestamp = utcNow();
  started_ = caseStarted_ = Clock::now();
  out_.takeKept();
}

// Returns false when the run must end. Comments and blank lines are handled before 'test' lines,
// and 'test' lines before skipping, so a new case starts even right after a failed one.
bool ScriptCases::line(const std::string& text, long number) {
  out_.beginLine();
  lastLine_ = number;
  const std::vector<std::string> words = splitWords(text);
  if (words.empty() || words[0][0] == '#') {
    return true;
  }
  if (words[0] == "test") {
    const std::string name = afterWord(text, "test");
    if (name.empty()) {
      out_.error("usage: test NAME");
      return fail(number, "usage: test NAME", true);
    }
    close(false);
    open(name, number);
    return true;
  }
  if (skipping_) {
    return true;  // the rest of a failed case
  }
  if (words[0] == "expect") {
    return runExpect(afterWord(text, "expect"), number);
  }
  return runCommand(text, number);
}

// A malformed expectation, or one judged Invalid, is a script error and ends the run. A plain
// mismatch fails only the case.
bool ScriptCases::runExpect(const std::string& text, long number) {
  Expectation expectation;
  std::string error;
  if (!parseExpectation(text, expectation, error)) {
    out_.error(error);
    return fail(number, error, true);
  }
  const ExpectOutcome outcome = checkExpectation(session_, expectation);
  if (outcome.status == ExpectOutcome::Status::Passed) {
    return true;
  }
  out_.error(outcome.message);
  return fail(number, outcome.message, outcome.status == ExpectOutcome::Status::Invalid);
}

bool ScriptCases::runCommand(const std::string& text, long number) {
  if (session_.execute(text, Session::Mode::Script)) {
    return true;
  }
  if (session_.aborted()) {
    endsRun_ = true;
    return false;  // Ctrl-C: the run ends, the caller says so
  }
  // The first error the command printed becomes the message, or a generic text when it printed
  // none.
  const std::string message = out_.firstError().value_or("the command failed");
  const bool goOn = fail(number, message, session_.lineWasWrong());
  // A session that is over ends the run even when the failure would otherwise let the script go
  // on.
  if (session_.over()) {
    endsRun_ = true;
    return false;
  }
  if (goOn && session_.running()) {
    // The target did not stop in time: halt it, so that the next case finds
    // it standing.
    out_.beginLine();
    if (!session_.execute("halt", Session::Mode::Script)) {
      endsRun_ = true;
      return false;
    }
  }
  return goOn;
}

// Keeps only the case's first failure but skips the rest of the case after every failure. Only a
// plain failure inside a case without stopOnFailure lets the run go on, and failedInCases_ records
// that it did.
bool ScriptCases::fail(long number, const std::string& message, bool scriptError) {
  if (!current_.failure) {
    current_.failure = CaseFailure{script_ + ":" + std::to_string(number), message, scriptError};
  }
  skipping_ = true;
  if (scriptError) {
    scriptError_ = true;
    endsRun_ = true;
    return false;
  }
  if (!inCase_ || stopOnFailure_) {
    endsRun_ = true;
    return false;
  }
  failedInCases_ = true;
  return true;
}

// Output kept since the previous case, such as lines between cases, is dropped. The header printed
// next is this case's first kept line.
void ScriptCases::open(std::string name, long line) {
  current_ = CaseResult{};
  current_.name = std::move(name);
  current_.line = line;
  caseStarted_ = Clock::now();
  inCase_ = true;
  skipping_ = false;
  out_.takeKept();
  out_.line("test: " + current_.name);
}

// The kept output is always taken, so it cannot leak into the next case, but it is attached only
// to a failed case.
void ScriptCases::close(bool atEnd) {
  current_.seconds = std::chrono::duration<double>(Clock::now() - caseStarted_).count();
  const std::string output = out_.takeKept();
  if (inCase_) {
    if (current_.failure) {
      current_.output = output;
    }
    out_.line((current_.failure ? "FAILED: " : "passed: ") + current_.name + " (" + secondsText(current_.seconds) +
              ")");
    suite_.cases.push_back(current_);
  } else if (current_.failure || (atEnd && suite_.cases.empty())) {
    // The lines before the first test: a case of their own when they failed,
    // or when the script has no test cases at all.
    current_.name = scriptName(script_);
    if (current_.failure) {
      current_.output = output;
    }
    suite_.cases.push_back(current_);
  }
  current_ = CaseResult{};
  inCase_ = false;
}

// A non-empty ended is the reason the run stopped. It is recorded as a script error at the last
// line read, unless the case already failed.
SuiteResult ScriptCases::finish(const std::string& ended) {
  if (!ended.empty() && !current_.failure) {
    current_.failure = CaseFailure{script_ + ":" + std::to_string(lastLine_), ended, true};
  }
  // Computed before close(true), because close may add a case for the lines before the first test,
  // and then an empty cases list could no longer show that the script had none.
  const bool hadCases = inCase_ || !suite_.cases.empty();
  close(true);
  suite_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  if (hadCases) {
    // For example, 5 cases with 1 failure and 1 error print "5 tests, 3 passed, 2 failed".
    const size_t failed = suite_.failures() + suite_.errors();
    out_.line(script_ + ": " + std::to_string(suite_.cases.size()) + " tests, " +
              std::to_string(suite_.cases.size() - failed) + " passed, " + std::to_string(failed) + " failed");
  }
  return suite_;
}

}  // namespace icdclient
