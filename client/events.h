// Parser of the server's events on the event channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace icdclient {

enum class EventKind {
  Started,   ///< "debuggerStarted\n": the server found the ICD and loaded the program
  Running,   ///< "run$client\n", "run$stepinto\n", "run$stepout\n", "run$stepover\n"
  Stopped,   ///< "suspended$REASON$VOLTS$FILE$LINE\n"
  Ended,     ///< "stoped$client\n" (after the stop command) or "stoped$unexpected\n" (a fatal error)
  Closed,    ///< not a text: the server closed a connection
  Unknown,   ///< a text of none of these forms (kept in raw)
};

/// Why the target moved or stopped: the reason word of the event.
enum class Reason { Client, StepInto, StepOut, StepOver, Reset, Breakpoint, Unexpected, None };

struct Event {
  EventKind kind = EventKind::Unknown;
  Reason reason = Reason::None;
  double volts = 0;        ///< Stopped: the supply voltage, one decimal
  std::string file;        ///< Stopped: source file of the stop
  int32_t line = 0;        ///< Stopped: its line
  std::string raw;         ///< the text as received (bounded by the link's text limit)
};

/// Parses one event text (without its terminating zero byte). Texts of no
/// known form give kind Unknown.
Event parseEvent(std::string_view text);

/// The protocol's reason word ("breakpoint", "stepinto", ...).
const char* reasonWord(Reason reason);

}  // namespace icdclient
