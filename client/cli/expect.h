// `expect`: what a firmware test asserts about the target. Three forms:
//   expect EXPR OP VALUE   OP one of == != < <= > >=; VALUE a number or a character
//   expect stop [FILE:]LINE   the last stop was at that line
//   expect reason WORD        the last stop's reason (breakpoint, halted, reset, step, next, finish)
// Parsing says what is wrong with a line (a script error); checking reads the
// target and says what was found instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/events.h"

namespace icdclient {

class Session;

struct Expectation {
  enum class Kind { Compare, Stop, Reason };
  /// How VALUE was written: the value found is shown the same way.
  enum class Notation { Decimal, Hexadecimal, Character };

  Kind kind = Kind::Compare;
  std::string text;        ///< the expectation as written, for messages
  std::string expression;  ///< Compare: EXPR
  std::string op;          ///< Compare: "==", "!=", "<", "<=", ">", ">="
  int64_t value = 0;       ///< Compare: VALUE
  Notation notation = Notation::Decimal;
  std::string file;        ///< Stop: empty for any file
  long line = 0;           ///< Stop
  Reason reason = Reason::None;  ///< Reason
};

/// Parses what follows the word "expect"; false with what is wrong.
bool parseExpectation(const std::string& text, Expectation& expectation, std::string& error);

/// A number (decimal, 0x hexadecimal, 0b binary; an optional sign) or a
/// character ('A', '\n', '\x41', ...), as VALUE is written.
bool parseLiteral(const std::string& text, int64_t& value, Expectation::Notation& notation);

struct ExpectOutcome {
  enum class Status {
    Passed,
    Failed,   ///< message: "expect failed: laps == 3 (laps is 2)"
    Invalid,  ///< the expression cannot be evaluated (a script error); message says why
  };
  Status status = Status::Passed;
  std::string message;
};

/// Checks the expectation against the target and the last stop.
ExpectOutcome checkExpectation(Session& session, const Expectation& expectation);

/// The `expect` command at the prompt: prints whether it holds.
bool expectCommand(const std::vector<std::string>& args, Session& session, std::string& error);
/// The `test` command outside a script: says where it belongs.
bool testCommand(const std::vector<std::string>& args, Session& session, std::string& error);

}  // namespace icdclient
