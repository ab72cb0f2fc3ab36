/*
 * Turns one newline-terminated line from the debugger into an Event. parseEvent keeps the raw
 * text, then checks the body against "debuggerStarted" and the "run$", "suspended$" and "stoped$"
 * prefixes, and fills in kind and reason only when the rest is well formed. Any other line keeps
 * Event's default kind. The kReasons table maps reason words in both directions: reasonOf for
 * parsing and reasonWord for the reverse. parseSuspended also splits out the volts, the file and
 * the line.
 */
#include "client/events.h"

#include "client/text_scan.h"

namespace icdclient {

namespace {

struct ReasonRow {
  Reason reason;
  const char* word;
};
// Shared by reasonOf and reasonWord. Each reason and each word appears once, so lookups in either
// direction are unambiguous.
constexpr ReasonRow kReasons[] = {
    {Reason::Client, "client"},   {Reason::StepInto, "stepinto"},     {Reason::StepOut, "stepout"},
    {Reason::StepOver, "stepover"}, {Reason::Reset, "reset"},         {Reason::Breakpoint, "breakpoint"},
    {Reason::Unexpected, "unexpected"},
};

// The word must match exactly, case included. On failure reason is left untouched.
bool reasonOf(std::string_view word, Reason& reason) {
  for (const ReasonRow& row : kReasons) {
    if (word == row.word) {
      reason = row.reason;
      return true;
    }
  }
  return false;
}

// The voltage as "%.1lf" prints it: an optional '-', digits, '.', one digit.
bool parseVolts(std::string_view text, double& volts) {
  size_t p = 0;
  if (p < text.size() && text[p] == '-') {
    ++p;
  }
  const size_t first = p;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    ++p;
  }
  const size_t integerDigits = p - first;
  if (integerDigits == 0 || integerDigits > 12 || text.size() != p + 2 || text[p] != '.' || text[p + 1] < '0' ||
      text[p + 1] > '9') {
    return false;
  }
  // Computed here rather than with strtod, whose decimal point follows the locale.
  double value = 0;
  for (size_t i = first; i < p; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  value += (text[p + 1] - '0') / 10.0;
  volts = text[0] == '-' ? -value : value;
  return true;
}

Event parseSuspended(std::string_view body, Event event) {
  // REASON "$" VOLTS "$" FILE "$" LINE: the file name may itself hold '$', so
  // the line is taken from the right.
  const size_t reasonEnd = body.find('$');
  if (reasonEnd == std::string_view::npos) {
    return event;
  }
  const size_t voltsEnd = body.find('$', reasonEnd + 1);
  const size_t lineStart = body.rfind('$');
  // The check fails when there is no second '$' or when the last '$' is the second one, which
  // means fewer than three separators.
  if (voltsEnd == std::string_view::npos || lineStart <= voltsEnd) {
    return event;
  }
  Reason reason;
  double volts;
  int32_t line;
  TextScan lineScan(body.substr(lineStart + 1));
  const std::string_view file = body.substr(voltsEnd + 1, lineStart - voltsEnd - 1);
  // Unexpected is rejected although it is in the table. The line must be a number that
  // TextScan::decimal accepts, with nothing after it, and the file name may not contain a newline.
  if (!reasonOf(body.substr(0, reasonEnd), reason) || reason == Reason::Unexpected ||
      !parseVolts(body.substr(reasonEnd + 1, voltsEnd - reasonEnd - 1), volts) || !lineScan.decimal(line) ||
      !lineScan.atEnd() || file.find('\n') != std::string_view::npos) {
    return event;
  }
  event.kind = EventKind::Stopped;
  event.reason = reason;
  event.volts = volts;
  event.file = std::string(file);
  event.line = line;
  return event;
}

}  // namespace

// raw is always kept, even for lines that nothing here recognizes.
Event parseEvent(std::string_view text) {
  Event event;
  event.raw = std::string(text);
  // A line without its final newline may be incomplete, so it is left unrecognized.
  if (text.empty() || text.back() != '\n') {
    return event;
  }
  const std::string_view body = text.substr(0, text.size() - 1);
  TextScan scan(body);
  if (body == "debuggerStarted") {
    event.kind = EventKind::Started;
  } else if (scan.take("run$")) {
    Reason reason;
    // Running is set only for the client and the three step reasons. "run$reset" and others stay
    // unrecognized.
    if (reasonOf(scan.rest(), reason) &&
        (reason == Reason::Client || reason == Reason::StepInto || reason == Reason::StepOut ||
         reason == Reason::StepOver)) {
      event.kind = EventKind::Running;
      event.reason = reason;
    }
  } else if (scan.take("suspended$")) {
    return parseSuspended(scan.rest(), std::move(event));
  } else if (scan.take("stoped$")) {
    // The event ends only for exactly "client" or "unexpected".
    if (scan.rest() == "client") {
      event.kind = EventKind::Ended;
      event.reason = Reason::Client;
    } else if (scan.rest() == "unexpected") {
      event.kind = EventKind::Ended;
      event.reason = Reason::Unexpected;
    }
  }
  return event;
}

const char* reasonWord(Reason reason) {
  for (const ReasonRow& row : kReasons) {
    if (row.reason == reason) {
      return row.word;
    }
  }
  // A reason that is not in kReasons gives an empty word.
  return "";
}

}  // namespace icdclient
