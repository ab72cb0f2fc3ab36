// icdclient's commands ("verbs"), one table row each: the words that name it,
// its usage and help, when it may run, how its arguments become the
// protocol command's fields, and how the reply is shown; or, for the verbs
// that move the target or need the program model, a function of its own.
// Adding a verb is adding a row (and, where the generic helpers do not fit, a
// small function). The rows live with their concern: verbs_target.cpp
// (start, motions, breakpoints, positions), verbs_data.cpp (memory,
// registers, variables, the supply).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "client/replies.h"

namespace icdclient {

class Session;
struct Display;

enum VerbFlags : unsigned {
  kBeforeStart = 1,  ///< allowed before the session is started
  kNeedsHalted = 2,  ///< refused while the target runs (the server would give up waiting for it to halt)
};

/// A protocol command with its fields.
struct Request {
  Command command = Command::NoOperation;
  std::vector<std::string> fields;
};

struct Verb {
  const char* name;     ///< one word, or two ("info registers")
  const char* aliases;  ///< other names, separated by blanks
  const char* usage;
  const char* help;
  unsigned flags;
  /// The command for the arguments; false with a reason when they do not fit.
  bool (*build)(const std::vector<std::string>& args, Session& session, Request& request, std::string& error);
  /// Shows the reply; false (with a reason) when the reply reports a failure.
  bool (*show)(const Request& request, const ReplyValue& reply, Session& session, std::string& error);
  /// A verb carried out by the client alone (build and show are unused).
  bool (*local)(const std::vector<std::string>& args, Session& session, std::string& error);
};

const std::vector<Verb>& verbTable();
/// The rows of each concern, in the order help lists them.
std::vector<Verb> targetVerbs();
std::vector<Verb> dataVerbs();
std::vector<Verb> valueVerbs();

/// set var NAME = VALUE (also "set variable ..." and "set NAME = VALUE").
bool setVariableCommand(const std::vector<std::string>& args, Session& session, std::string& error);

/// A name the program's symbols do not hold (an equate, or any name when
/// the client runs without the object), as the server's watch finds it; none
/// when the server knows no such name or it is no C name. A failed call
/// leaves its reason in error.
std::optional<WatchedVariable> watchedVariable(Session& session, const std::string& name, std::string& error);

/// Shows a display ("1: laps = 3") as after a stop; a failure shows in its line.
void showDisplay(Session& session, const Display& display);

/// The line's words, split at blanks and tabs.
std::vector<std::string> splitWords(const std::string& line);

/// The text without the blanks and tabs at its ends.
std::string trimBlanks(const std::string& text);

/// The verb the words begin with, and how many words name it; nullptr when none.
const Verb* findVerb(const std::vector<std::string>& words, size_t& consumed);

/// A number as users type it: decimal, or hexadecimal after 0x; within [min, max].
bool parseNumber(const std::string& text, long min, long max, long& value);

/// Volts as the server takes them: digits with an optional fraction, at most 25.5.
bool parseVolts(const std::string& text);

/// Where 'break' was asked to set the breakpoint.
struct BreakTarget {
  bool byAddress = false;
  long number = 0;   ///< the line, or the program word address
  std::string file;  ///< for a line
};

/// Reads break's argument: FILE:LINE, LINE (in currentFile), or *ADDR.
bool parseBreakTarget(const std::string& where, const std::string& currentFile, BreakTarget& target,
                      std::string& error);

}  // namespace icdclient
