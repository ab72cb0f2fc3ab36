// The outcome of scripts run as test cases, and its JUnit XML report, in the
// form CI systems read: <testsuites> holding one <testsuite> per script and
// one <testcase> per `test`, a failing case with a <failure> (or, for a
// script error or a failure outside the cases, an <error>) whose message
// names the script's FILE:LINE.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace icdclient {

struct CaseFailure {
  std::string where;    ///< "FILE:LINE" of the script line that failed
  std::string message;  ///< "expect failed: laps == 3 (laps is 2)"
  bool error = false;   ///< a script error, or a failure outside the test cases
};

struct CaseResult {
  std::string name;
  long line = 0;        ///< the script line of its `test` (0: none)
  double seconds = 0;
  std::optional<CaseFailure> failure;
  std::string output;   ///< what it printed (kept for failed cases, bounded)
};

struct SuiteResult {
  std::string script;     ///< the script's path as given
  std::string timestamp;  ///< start, "YYYY-MM-DDTHH:MM:SS" (UTC)
  double seconds = 0;
  std::vector<CaseResult> cases;

  size_t failures() const;
  size_t errors() const;
};

/// The script's name without directories and extension ("lamp" for
/// tests/lamp.icd): the class its cases are reported under.
std::string scriptName(const std::string& script);

/// Text for XML character data and attribute values: markup characters as
/// entities, control characters XML cannot hold as "\xNN", bytes that are no
/// UTF-8 as U+FFFD.
std::string xmlEscape(std::string_view text);

/// The report as a document.
std::string junitReport(const std::vector<SuiteResult>& suites);

/// Writes the report to path; false with the reason when it cannot.
bool writeJunitReport(const std::string& path, const std::vector<SuiteResult>& suites, std::string& error);

}  // namespace icdclient
