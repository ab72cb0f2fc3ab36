/*
 * Builds a JUnit XML report from per-script test results and writes it to a file. junitReport
 * first adds up test, failure, error and time totals over all suites for the root element, then
 * emits one testsuite per SuiteResult and one testcase per CaseResult. Every attribute value and
 * text node passes through xmlEscape, which turns markup characters into entities, other control
 * bytes into visible escapes and invalid UTF-8 into U+FFFD. writeJunitReport only renders the
 * document and saves it.
 */
#include "client/cli/junit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace icdclient {

namespace {

// Negative durations print as 0.000, and values round to three decimals, so 1.23456 becomes
// "1.235".
std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s < 0 ? 0.0 : s);
  return text;
}

// Length of the UTF-8 sequence at text[i], 0 when it is none.
size_t utf8Length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  // The lead byte's high bits give the length: 0xC3 (110xxxxx) gives 2, 0xE2 gives 3, 0xF0 gives
  // 4; a lone continuation byte such as 0x80 gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of text counts as invalid.
  if (n == 0 || i + n > text.size()) {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
  }
  // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
  if ((n == 2 && c < 0xC2) || (n == 3 && c == 0xE0 && byte(i + 1) < 0xA0) ||
      (n == 3 && c == 0xED && byte(i + 1) >= 0xA0) || (n == 4 && c == 0xF0 && byte(i + 1) < 0x90) ||
      (n == 4 && (c > 0xF4 || (c == 0xF4 && byte(i + 1) >= 0x90)))) {
    return 0;
  }
  return n;
}

void attribute(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += xmlEscape(value);
  out += '"';
}

}  // namespace

// Cuts at the last slash or backslash, then at the last dot: "a/b.c.icd" gives "b.c", while
// ".hidden" keeps its leading dot because a dot at position 0 is not an extension.
std::string scriptName(const std::string& script) {
  const size_t slash = script.find_last_of("/\\");
  std::string base = slash == std::string::npos ? script : script.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    base.resize(dot);
  }
  return base;
}

size_t SuiteResult::failures() const {
  size_t n = 0;
  for (const CaseResult& c : cases) {
    // A case with a failure counts here only when it is not an error, so every failed case lands
    // in exactly one of failures() and errors().
    n += c.failure && !c.failure->error;
  }
  return n;
}

size_t SuiteResult::errors() const {
  size_t n = 0;
  for (const CaseResult& c : cases) {
    n += c.failure && c.failure->error;
  }
  return n;
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\'': out += "&apos;"; ++i; continue;
      // Tab, LF and CR go out as character references so that attribute values keep them instead
      // of having them normalized to blanks.
      case '\t': out += "&#9;"; ++i; continue;
      case '\n': out += "&#10;"; ++i; continue;
      case '\r': out += "&#13;"; ++i; continue;
      default: break;
    }
    // Any other control byte becomes visible text, so 0x1B is written as the four characters \x1b.
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
      ++i;
      continue;
    }
    const size_t n = utf8Length(text, i);
    // Only the one offending byte is replaced, so scanning resumes at the next byte: 0xFF followed
    // by 'a' gives U+FFFD then 'a'.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string junitReport(const std::vector<SuiteResult>& suites) {
  // Totals are summed in a first pass because the root element's attributes come before any suite
  // is written.
  size_t tests = 0, failures = 0, errors = 0;
  double total = 0;
  for (const SuiteResult& s : suites) {
    tests += s.cases.size();
    failures += s.failures();
    errors += s.errors();
    total += s.seconds;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  attribute(out, "name", "icdclient");
  attribute(out, "tests", std::to_string(tests));
  attribute(out, "failures", std::to_string(failures));
  attribute(out, "errors", std::to_string(errors));
  attribute(out, "time", seconds(total));
  out += ">\n";
  for (const SuiteResult& s : suites) {
    out += "  <testsuite";
    attribute(out, "name", s.script);
    attribute(out, "tests", std::to_string(s.cases.size()));
    attribute(out, "failures", std::to_string(s.failures()));
    attribute(out, "errors", std::to_string(s.errors()));
    attribute(out, "skipped", "0");
    attribute(out, "time", seconds(s.seconds));
    attribute(out, "timestamp", s.timestamp);
    attribute(out, "file", s.script);
    out += ">\n";
    for (const CaseResult& c : s.cases) {
      out += "    <testcase";
      attribute(out, "name", c.name);
      attribute(out, "classname", scriptName(s.script));
      attribute(out, "file", s.script);
      // A line of 0 means the case has no known `test` line, so the attribute is left out.
      if (c.line > 0) {
        attribute(out, "line", std::to_string(c.line));
      }
      attribute(out, "time", seconds(c.seconds));
      // A passing case is self-closed, so its output is never written.
      if (!c.failure) {
        out += "/>\n";
        continue;
      }
      // The "FILE:LINE: message" text serves both as the message attribute and as the element's
      // body.
      const std::string text = c.failure->where + ": " + c.failure->message;
      out += ">\n      <";
      out += c.failure->error ? "error" : "failure";
      attribute(out, "message", text);
      attribute(out, "type", c.failure->error ? "error" : "failure");
      out += ">" + xmlEscape(text) + "</" + (c.failure->error ? "error" : "failure") + ">\n";
      if (!c.output.empty()) {
        out += "      <system-out>" + xmlEscape(c.output) + "</system-out>\n";
      }
      out += "    </testcase>\n";
    }
    out += "  </testsuite>\n";
  }
  out += "</testsuites>\n";
  return out;
}

bool writeJunitReport(const std::string& path, const std::vector<SuiteResult>& suites, std::string& error) {
  // Binary mode keeps the "\n" line endings unchanged on every platform.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = "cannot write the report " + path + ": " + std::strerror(errno);
    return false;
  }
  file << junitReport(suites);
  // Closing flushes the buffer, so write failures only show in the stream state after it; this
  // message carries no errno text.
  file.close();
  if (!file) {
    error = "cannot write the report " + path;
    return false;
  }
  return true;
}

}  // namespace icdclient
