/*
 * Parses and checks the three forms of expect. Parsing first looks for a top-level comparison
 * operator and reads VALUE as a literal. Only if there is none does it try "stop" and "reason",
 * and it reports parse problems as script errors. Checking a comparison evaluates EXPR with
 * print's evaluator and falls back to the server's watch for names the symbols lack. A stop or
 * reason check compares against the session's current position and last stop reason.
 */
#include "client/cli/expect.h"

#include <cstdio>

#include "client/cli/format.h"
#include "client/cli/session.h"
#include "client/cli/verbs.h"

namespace icdclient {

namespace {

// The two-character operators come first so "<=" is never taken as "<" followed by "=".
constexpr const char* kOperators[] = {"==", "!=", "<=", ">=", "<", ">"};
constexpr Reason kStopReasons[] = {Reason::Breakpoint, Reason::Client,   Reason::Reset,
                                   Reason::StepInto,   Reason::StepOver, Reason::StepOut};

// The last comparison operator outside brackets and character literals:
// what stands right of it is VALUE, so EXPR may hold operators of its own.
bool splitComparison(const std::string& text, size_t& at, std::string& op) {
  // Each match overwrites at and op, so the last top-level operator wins. For "a < b == 1", EXPR
  // is "a < b" and VALUE is 1, while "x[i<2] == 3" skips the bracketed "<".
  bool found = false;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      // Skip the literal: 'x', '\'' and '\x41' alike.
      for (++i; i < text.size() && text[i] != '\''; ++i) {
        i += text[i] == '\\' ? 1 : 0;
      }
      continue;
    }
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      // An unmatched closer leaves depth negative, and then no operator after it counts.
      --depth;
    }
    if (depth != 0) {
      continue;
    }
    for (const char* candidate : kOperators) {
      const std::string o = candidate;
      if (text.compare(i, o.size(), o) == 0) {
        at = i;
        op = o;
        found = true;
        // The loop's own increment moves past the operator's last character.
        i += o.size() - 1;
        break;
      }
    }
  }
  return found;
}

// Accepts 'c' (any single character but a backslash or quote), a two-character escape from the
// table, or '\xH' and '\xHH' up to 0xFF. For example, '\x41' passes "0x41" to parseNumber and
// gives 65.
bool parseCharacter(const std::string& text, int64_t& value) {
  if (text.size() < 3 || text.front() != '\'' || text.back() != '\'') {
    return false;
  }
  const std::string body = text.substr(1, text.size() - 2);
  if (body.size() == 1 && body[0] != '\\' && body[0] != '\'') {
    value = static_cast<unsigned char>(body[0]);
    return true;
  }
  if (body.size() == 2 && body[0] == '\\') {
    // The table is read in pairs: the letter after the backslash, then the character it stands
    // for. The loop bound keeps the terminating null out of any pair.
    static const char kEscapes[] = "n\nt\tr\r0\0\\\\''\"\"a\ab\bf\fv\v";
    for (size_t i = 0; i + 1 < sizeof kEscapes; i += 2) {
      if (body[1] == kEscapes[i]) {
        value = static_cast<unsigned char>(kEscapes[i + 1]);
        return true;
      }
    }
    return false;
  }
  long code = 0;
  if (body.size() >= 3 && body.size() <= 4 && body[0] == '\\' && body[1] == 'x' &&
      parseNumber("0x" + body.substr(2), 0, 0xFF, code)) {
    value = code;
    return true;
  }
  return false;
}

// The found value is shown the way VALUE was written. Hexadecimal pads to two digits (5 gives
// "0x05"). Character adds the glyph only for printable values other than the quote (65 gives "65
// 'A'"). Negative values always show in decimal.
std::string shown(int64_t value, Expectation::Notation notation) {
  char text[48];
  if (notation == Expectation::Notation::Hexadecimal && value >= 0) {
    std::snprintf(text, sizeof text, "0x%02llx", static_cast<unsigned long long>(value));
  } else if (notation == Expectation::Notation::Character && value >= 0x20 && value < 0x7F && value != '\'') {
    std::snprintf(text, sizeof text, "%lld '%c'", static_cast<long long>(value), static_cast<char>(value));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  }
  return text;
}

// The operator is one of the six splitComparison knows, so anything not matched above is ">=".
bool holds(int64_t found, const std::string& op, int64_t wanted) {
  if (op == "==") return found == wanted;
  if (op == "!=") return found != wanted;
  if (op == "<") return found < wanted;
  if (op == "<=") return found <= wanted;
  if (op == ">") return found > wanted;
  return found >= wanted;
}

// Both slash kinds separate, so stops compare by file name alone.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct ExpressionValue {
  enum class Status {
    Ok,
    Invalid,      ///< the expression is malformed or names nothing known (a script error)
    Unavailable,  ///< it could not be read from the target (the server failed or refused)
  };
  Status status = Status::Ok;
  int64_t value = 0;
  std::string error;
};

// A name the program's symbols do not know (an equate, or a program run
// without its object), as the server's watch finds it: its byte.
std::optional<ExpressionValue> serverVariable(Session& session, const std::string& name) {
  std::string error;
  const std::optional<WatchedVariable> v = watchedVariable(session, name, error);
  if (!error.empty()) {
    return ExpressionValue{ExpressionValue::Status::Unavailable, 0, "reading " + name + ": " + error};
  }
  if (!v) {
    return std::nullopt;
  }
  return ExpressionValue{ExpressionValue::Status::Ok, v->value, ""};
}

// The expression's value as an integer, by the evaluator of print: typed
// variables, elements and members, *ADDR, $r0..$r7, $pc, numbers.
ExpressionValue integerValue(Session& session, const std::string& expression) {
  // Evaluator errors are script errors (Invalid), except a name it does not know, which is first
  // tried on the server. Any other exception means the target could not be read, so the
  // expectation fails instead.
  try {
    return {ExpressionValue::Status::Ok, evaluateInteger(expression, session.evalContext()), ""};
  } catch (const EvalError& e) {
    const std::string why = e.what();
    if (why.rfind("no symbol", 0) == 0) {
      if (std::optional<ExpressionValue> v = serverVariable(session, trimBlanks(expression))) {
        return *v;
      }
    }
    return {ExpressionValue::Status::Invalid, 0, why};
  } catch (const std::exception& e) {
    return {ExpressionValue::Status::Unavailable, 0, e.what()};
  }
}

ExpectOutcome failed(const Expectation& e, const std::string& found) {
  return {ExpectOutcome::Status::Failed, "expect failed: " + e.text + " (" + found + ")"};
}

}  // namespace

// A character literal is tried first. Then the sign is split off and the magnitude read. Binary is
// given hexadecimal notation. "-0x10" gives -16, but shown() prints a negative found value in
// decimal.
bool parseLiteral(const std::string& text, int64_t& value, Expectation::Notation& notation) {
  if (parseCharacter(text, value)) {
    notation = Expectation::Notation::Character;
    return true;
  }
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  long magnitude = 0;  // at most 31 bits, the most a long holds everywhere
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B')) {
    // The limit of 33 is "0b" plus 31 digits, keeping the magnitude within 0x7FFFFFFF.
    if (digits.size() > 33) {
      return false;
    }
    for (size_t i = 2; i < digits.size(); ++i) {
      if (digits[i] != '0' && digits[i] != '1') {
        return false;
      }
      magnitude = magnitude * 2 + (digits[i] - '0');
    }
    notation = Expectation::Notation::Hexadecimal;
  } else if (parseNumber(digits, 0, 0x7FFFFFFF, magnitude)) {
    const bool hex = digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X');
    notation = hex ? Expectation::Notation::Hexadecimal : Expectation::Notation::Decimal;
  } else {
    return false;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : magnitude;
  return true;
}

// The comparison form is tried first, so "stop" and "reason" are recognised only when the text
// holds no top-level operator.
bool parseExpectation(const std::string& text, Expectation& e, std::string& error) {
  e = Expectation{};
  e.text = trimBlanks(text);
  size_t at = 0;
  if (splitComparison(e.text, at, e.op)) {
    e.kind = Expectation::Kind::Compare;
    e.expression = trimBlanks(e.text.substr(0, at));
    const std::string value = trimBlanks(e.text.substr(at + e.op.size()));
    if (e.expression.empty()) {
      error = "expect: the expression before '" + e.op + "' is missing";
      return false;
    }
    if (!parseLiteral(value, e.value, e.notation)) {
      error = "expect: '" + value + "' is no number or character (as in 3, 0x1f, -1, 'A')";
      return false;
    }
    return true;
  }
  const std::vector<std::string> words = splitWords(e.text);
  if (words.size() == 2 && words[0] == "stop") {
    e.kind = Expectation::Kind::Stop;
    const size_t colon = words[1].rfind(':');
    e.file = colon == std::string::npos ? "" : words[1].substr(0, colon);
    if (!parseNumber(words[1].substr(colon == std::string::npos ? 0 : colon + 1), 1, 0x7FFFFFFF, e.line) ||
        (colon != std::string::npos && e.file.empty())) {
      error = "expect: 'stop' takes FILE:LINE or LINE, as in 'expect stop main.c:44'";
      return false;
    }
    return true;
  }
  if (words.size() == 2 && words[0] == "reason") {
    e.kind = Expectation::Kind::Reason;
    for (const Reason r : kStopReasons) {
      // Either word for a reason is accepted. Only the six reasons in kStopReasons can be
      // expected.
      if (words[1] == stopReasonWords(r) || words[1] == reasonWord(r)) {
        e.reason = r;
        return true;
      }
    }
    error = "expect: no stop reason '" + words[1] + "' (breakpoint, halted, reset, step, next, finish)";
    return false;
  }
  error = "usage: expect EXPR OP VALUE | expect stop [FILE:]LINE | expect reason WORD  (OP: == != < <= > >=)";
  return false;
}

ExpectOutcome checkExpectation(Session& session, const Expectation& e) {
  if (e.kind == Expectation::Kind::Compare) {
    // A running target is not read, and the check fails with that as what was found.
    if (session.running()) {
      return failed(e, "the target is running");
    }
    const ExpressionValue v = integerValue(session, e.expression);
    if (v.status == ExpressionValue::Status::Invalid) {
      return {ExpectOutcome::Status::Invalid, "expect: " + v.error};
    }
    if (v.status == ExpressionValue::Status::Unavailable) {
      return failed(e, v.error);
    }
    if (holds(v.value, e.op, e.value)) {
      return {};
    }
    return failed(e, e.expression + " is " + shown(v.value, e.notation));
  }
  // The stop and reason forms need both a current position and a last stop reason.
  const std::optional<Position> stop = session.currentPosition(false);
  const std::optional<Reason> reason = session.lastStopReason();
  if (!stop || !reason) {
    return failed(e, session.running() ? "the target is running" : "no stop yet");
  }
  if (e.kind == Expectation::Kind::Stop) {
    // An empty FILE matches any file; otherwise only base names are compared.
    const bool sameFile = e.file.empty() || baseName(e.file) == baseName(stop->file);
    if (sameFile && stop->line == e.line) {
      return {};
    }
    return failed(e, "stopped at " + position(stop->file, stop->line));
  }
  if (*reason == e.reason) {
    return {};
  }
  return failed(e, std::string("the reason is ") + stopReasonWords(*reason));
}

bool expectCommand(const std::vector<std::string>& args, Session& session, std::string& error) {
  std::string text;
  // The arguments are rejoined with single spaces before parsing, so the original spacing between
  // words is not kept.
  for (const std::string& a : args) {
    text += (text.empty() ? "" : " ") + a;
  }
  Expectation e;
  if (!parseExpectation(text, e, error)) {
    return false;
  }
  const ExpectOutcome outcome = checkExpectation(session, e);
  if (outcome.status != ExpectOutcome::Status::Passed) {
    error = outcome.message;
    return false;
  }
  session.out().line("expect passed: " + e.text);
  return true;
}

// Always fails, since test cases exist only inside scripts.
bool testCommand(const std::vector<std::string>&, Session&, std::string& error) {
  error = "'test NAME' starts a test case in a script (icdclient --batch -x SCRIPT)";
  return false;
}

}  // namespace icdclient
