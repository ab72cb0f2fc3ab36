// The verbs of typed values, as gdb users type them: print, set var, x,
// display, and the info verbs about symbols. Expressions are the client
// library's (client/evaluator.h), read with one range read per value.
#include <algorithm>
#include <cstdio>

#include "client/cli/format.h"
#include "client/cli/verb_helpers.h"

namespace icdclient {

namespace {

using verbs::usage;

// Joins the words from the given index on with single blanks. For example, {"var", "a", "=", "1"}
// from index 1 gives "a = 1".
std::string joined(const std::vector<std::string>& args, size_t from) {
  std::string text;
  for (size_t i = from; i < args.size(); ++i) {
    text += (text.empty() ? "" : " ") + args[i];
  }
  return text;
}

std::string hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

/// The letters of "/FMT" when the first argument is one; false with error
/// for letters that mean nothing.
bool takeLetters(std::vector<std::string>& args, FormatLetters& letters, bool& given, std::string& error) {
  // The "/FMT" word is taken off the argument list once its letters parse, so the remaining words
  // are the expression alone.
  given = !args.empty() && !args[0].empty() && args[0][0] == '/';
  if (!given) {
    return true;
  }
  if (!parseFormatLetters(std::string_view(args[0]).substr(1), letters, error)) {
    return false;
  }
  args.erase(args.begin());
  return true;
}

/// Evaluates an expression for the user; false with the reason in error.
bool evaluateText(Session& session, const std::string& expression, Value& value, std::string& error) {
  // Errors from the evaluator arrive as exceptions. They are turned into a false return with the
  // exception's text in error.
  try {
    value = evaluate(expression, session.evalContext());
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

/// A name the program's symbols do not know, as the server's watch finds it:
/// "lamp = 15 (0x0f) at 0x0024". False when the server knows it neither.
bool serverVariable(Session& session, const std::string& name, std::string& text, std::string& error) {
  const std::optional<WatchedVariable> v = watchedVariable(session, name, error);
  if (v) {
    text = describeVariable(*v);
  }
  // The return is true when the server found the name or the call to it failed. The caller tells
  // these apart by whether error is empty; a name that is not an identifier, or one the server
  // does not know, gives false.
  return v.has_value() || !error.empty();
}

bool notPrintLetters(const FormatLetters& letters, std::string& error) {
  // The return value is inverted: true means the letters are refused. A count of 1 passes, so
  // "/1x" is accepted, but "/4x" or any unit letter is not.
  if (letters.count > 1 || letters.unit != 0) {
    error = "print takes a format letter only (x d u o t c a z), no count or unit";
    return true;
  }
  return false;
}

bool print(const std::vector<std::string>& given, Session& session, std::string& error) {
  std::vector<std::string> args = given;
  FormatLetters letters;
  bool lettersGiven = false;
  if (!takeLetters(args, letters, lettersGiven, error) || notPrintLetters(letters, error)) {
    error = "print: " + error;
    return false;
  }
  // print with no expression evaluates "$".
  const std::string expression = args.empty() ? "$" : joined(args, 0);
  Value value;
  if (!evaluateText(session, expression, value, error)) {
    std::string text;
    std::string serverError;
    // Only an evaluator failure starting with "no symbol" is retried through the server's watch,
    // so syntax or type errors are reported as they came.
    if (error.rfind("no symbol", 0) == 0 && serverVariable(session, expression, text, serverError)) {
      if (!serverError.empty()) {
        error = "print: " + serverError;
        return false;
      }
      session.out().line(text);
      return true;
    }
    error = "print: " + error;
    return false;
  }
  FormatOptions options;
  options.format = letters.format;
  // Each printed value is added to the session's value history, and its number is the one shown as
  // "$N".
  const size_t number = session.remember(value);
  session.out().line("$" + std::to_string(number) + " = " +
                     formatValue(value, session.evalContext().symbols, options));
  return true;
}

// set var EXPR = VALUE (also "set variable", and "set EXPR = VALUE").
bool setVariable(const std::vector<std::string>& args, Session& session, std::string& error) {
  const size_t from = !args.empty() && (args[0] == "var" || args[0] == "variable") ? 1 : 0;
  const std::string assignment = joined(args, from);
  const size_t equals = assignment.find('=');
  // An '=' must be present and cannot be the first character, and "==" is refused so that a
  // comparison is not taken for an assignment.
  if (equals == std::string::npos || equals == 0 || assignment.compare(equals, 2, "==") == 0) {
    return usage("set var NAME = VALUE  (NAME: a variable, an element arr[i], a member s.m, *ptr)", error);
  }
  Value value;
  // The whole assignment text goes to the evaluator, and the value it returns is the one reported
  // as set.
  if (!evaluateText(session, assignment, value, error)) {
    error = "set var: " + error;
    return false;
  }
  session.out().line(trimBlanks(assignment.substr(0, equals)) + " set to " +
                     formatValue(value, session.evalContext().symbols));
  return true;
}

/// The data address an expression names for x: a pointer's value, an
/// object's address, or a number. size is the object's size (0 for a
/// pointer or a number).
bool examinedAddress(Session& session, const std::string& expression, uint32_t& address, const Type*& type,
                     std::string& error) {
  try {
    const EvalContext context = session.evalContext();
    const Type* t = typeOf(expression, context);
    type = nullptr;
    // Functions lie in program memory, so x cannot examine them.
    if (t != nullptr && t->kind == TypeKind::Function) {
      error = expression + " is in program memory; x reads data memory";
      return false;
    }
    if (t != nullptr && !t->isScalar()) {
      // An array, a struct, bytes of no known type: where it lies.
      const Value where = evaluate("&(" + expression + ")", context);
      address = static_cast<uint32_t>(where.toInteger().value_or(0));
      type = t;
      return true;
    }
    const Value v = evaluate(expression, context);
    // A scalar variable other than a pointer is examined at its own address. A pointer or a plain
    // number is instead read as the address to examine.
    if (v.where == Value::Where::Memory && t != nullptr && t->kind != TypeKind::Pointer) {
      // A variable (x laps): its own bytes, not its value taken as an address.
      address = v.address;
      type = t;
      return true;
    }
    const std::optional<int64_t> n = v.toInteger();
    // Any value outside the 16-bit data space is refused. For example, -1 or 0x10000 gives this
    // error.
    if (!n || *n < 0 || *n > 0xFFFF) {
      error = expression + " is no data address (0 to 0xffff)";
      return false;
    }
    address = static_cast<uint32_t>(*n);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Sizes other than 2, 4 and 8 are examined in bytes.
char unitOf(uint32_t size) {
  switch (size) {
    case 2:
      return 'h';
    case 4:
      return 'w';
    case 8:
      return 'g';
    default:
      return 'b';
  }
}

// x/NFU ADDR: N units (b h w g) in format F, from ADDR or where the last x
// ended; the old "x ADDR COUNT" too.
bool examine(const std::vector<std::string>& given, Session& session, std::string& error) {
  std::vector<std::string> args = given;
  FormatLetters letters;
  bool lettersGiven = false;
  if (!takeLetters(args, letters, lettersGiven, error)) {
    error = "x: " + error;
    return false;
  }
  long oldAddress = 0, oldCount = 0;
  // The old "x ADDR COUNT" form applies only without "/FMT" and only when both words are numbers.
  // For example, "x 0x20 8" becomes eight bytes in hex from 0x20.
  if (!lettersGiven && args.size() == 2 && parseNumber(args[0], 0, 0xFFFF, oldAddress) &&
      parseNumber(args[1], 1, 4096, oldCount)) {
    letters = {static_cast<uint32_t>(oldCount), 'x', 'b'};  // x ADDR COUNT: bytes in hex
    args.pop_back();
  }
  FormatLetters& last = session.lastExamine();
  uint32_t address = session.nextExamine();
  if (!args.empty()) {
    const Type* type = nullptr;
    if (!examinedAddress(session, joined(args, 0), address, type, error)) {
      error = "x: " + error;
      return false;
    }
    // With no count or unit given, an object is examined whole, in units of its innermost element.
    // For example, an array of ten 2-byte ints gives 'h' with a count of 10, and a 5-byte struct
    // gives 'b' with a count of 5. An object smaller than one unit still gives a count of 1.
    if (type != nullptr && letters.count == 0 && letters.unit == 0) {
      // A variable without a count: all of it, in units of its elements.
      const Type* element = type;
      while (element->kind == TypeKind::Array && element->target != nullptr) {
        element = element->target;
      }
      letters.unit = element->isScalar() ? unitOf(element->size) : 'b';
      letters.count = type->size / unitSize(letters.unit);
      if (letters.count == 0) {
        letters.count = 1;
      }
    }
  }
  // Letters that are still unset are taken from the last x. A bare x repeats the last count, while
  // a new address with no count reads one unit.
  if (letters.count == 0) {
    letters.count = args.empty() ? last.count : 1;  // x alone (and Enter) goes on as the last x went
  }
  if (letters.format == 0) {
    letters.format = last.format;
  }
  if (letters.unit == 0) {
    letters.unit = letters.format == 'c' ? 'b' : last.unit;
  }
  if (letters.format == 'a' && letters.unit == 'b') {
    letters.unit = 'h';  // an address is a data pointer's two bytes
  }
  const uint64_t length = uint64_t{letters.count} * unitSize(letters.unit);
  // The read must end within the data space. For example, 32 bytes from 0xFFF0 would end at
  // 0x10010 and is refused.
  if (address + length > 0x10000) {
    error = "x: " + std::to_string(length) + " bytes from " + hex4(address) + " run past data address 0xffff";
    return false;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = session.target().readMemory(address, static_cast<uint32_t>(length));
  } catch (const std::exception& e) {
    error = std::string("x: ") + e.what();
    return false;
  }
  const EvalContext context = session.evalContext();
  for (const std::string& line :
       formatMemory(address, bytes, letters.format, letters.unit, context.symbols, context.symbols.layout().little_endian)) {
    session.out().line(line);
  }
  last = letters;
  // The next bare x starts where this one ended. An examine ending exactly at 0x10000 wraps the
  // next start to 0.
  session.nextExamine() = static_cast<uint32_t>((address + length) & 0xFFFF);
  return true;
}

bool display(const std::vector<std::string>& given, Session& session, std::string& error) {
  std::vector<std::string> args = given;
  FormatLetters letters;
  bool lettersGiven = false;
  if (!takeLetters(args, letters, lettersGiven, error) || notPrintLetters(letters, error)) {
    error = "display: " + error;
    return false;
  }
  if (args.empty()) {
    for (const Display& d : session.displays()) {
      showDisplay(session, d);
    }
    return true;
  }
  const std::string expression = joined(args, 0);
  std::vector<Display>& displays = session.displays();
  for (const Display& d : displays) {
    // A display is identified by its expression together with the raw "/FMT" word. The same
    // expression with the same format is shown again rather than added a second time.
    if (d.expression == expression && d.format == (lettersGiven ? given[0] : "")) {
      showDisplay(session, d);
      return true;
    }
  }
  // The list of displays is capped at 64 entries.
  if (displays.size() >= 64) {
    error = "display: at most 64 displays";
    return false;
  }
  displays.push_back({session.nextDisplayNumber(), expression, lettersGiven ? given[0] : ""});
  showDisplay(session, displays.back());
  return true;
}

bool undisplay(const std::vector<std::string>& args, Session& session, std::string& error) {
  std::vector<Display>& displays = session.displays();
  if (args.empty()) {
    displays.clear();
    session.out().line("every display deleted");
    return true;
  }
  // A number (as display shows it) or the expression itself (unwatch NAME).
  const std::string what = joined(args, 0);
  long number = 0;
  // A word that parses as a number is matched only against display numbers. So "undisplay 3" never
  // deletes a display whose expression is "3".
  const bool byNumber = parseNumber(what, 1, 0x7FFFFFFF, number);
  for (auto it = displays.begin(); it != displays.end(); ++it) {
    if (byNumber ? it->number == number : it->expression == what) {
      session.out().line("display " + std::to_string(it->number) + " deleted (" + it->expression + ")");
      // The function returns right after erase, so the invalidated iterator is never used again.
      displays.erase(it);
      return true;
    }
  }
  error = "undisplay: no display " + what;
  return false;
}

bool infoDisplay(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!verbs::noArguments(args, error)) {
    return false;
  }
  if (session.displays().empty()) {
    session.out().line("there are no displays");
  }
  for (const Display& d : session.displays()) {
    session.out().line(std::to_string(d.number) + ":   " + (d.format.empty() ? "" : d.format + " ") + d.expression);
  }
  return true;
}

/// The variables of the function the target stands in: its parameters or its locals.
bool frameVariables(const std::vector<std::string>& args, Session& session, std::string& error, bool parameters) {
  if (!verbs::noArguments(args, error)) {
    return false;
  }
  const EvalContext context = session.evalContext();
  // Without a scope there is nothing to list. This is output, not an error, and it says whether
  // the symbols or the current function is what is missing.
  if (context.scope == nullptr) {
    session.out().line(session.symbols() == nullptr ? "no symbols: give the program's object (--object)"
                                                    : "no locals: the target stands in no function the object describes");
    return true;
  }
  const std::vector<const Variable*>& list = parameters ? context.scope->parameters : context.scope->locals;
  if (list.empty()) {
    session.out().line(parameters ? "no arguments" : "no locals");
  }
  for (const Variable* v : list) {
    Value value;
    std::string why;
    // Each variable is evaluated under its function's name ("scope::name"). A variable that fails
    // to evaluate shows its reason in angle brackets, and the rest of the list is still printed.
    session.out().line(v->name + " = " +
                       (evaluateText(session, context.scope->name + "::" + v->name, value, why)
                            ? formatValue(value, context.symbols)
                            : "<" + why + ">"));
  }
  return true;
}

bool infoLocals(const std::vector<std::string>& args, Session& session, std::string& error) {
  return frameVariables(args, session, error, false);
}

bool infoArgs(const std::vector<std::string>& args, Session& session, std::string& error) {
  return frameVariables(args, session, error, true);
}

bool infoSymbol(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (args.empty()) {
    return usage("info symbol ADDR", error);
  }
  int64_t address = 0;
  try {
    address = evaluateInteger(joined(args, 0), session.evalContext());
  } catch (const std::exception& e) {
    error = std::string("info symbol: ") + e.what();
    return false;
  }
  const ProgramSymbols* symbols = session.symbols();
  bool found = false;
  // Addresses outside 0 to 0xFFFF match no symbol. An address can match both a variable in data
  // memory and a function in program memory, and then both are printed.
  if (symbols != nullptr && address >= 0 && address <= 0xFFFF) {
    const auto a = static_cast<uint32_t>(address);
    if (const Variable* v = symbols->variableHolding(a)) {
      const uint32_t offset = a - v->address;
      session.out().line(v->name + (offset != 0 ? " + " + std::to_string(offset) : "") + " in data memory");
      found = true;
    }
    if (const Function* f = symbols->functionAt(a)) {
      const uint32_t offset = a - f->address;
      session.out().line(f->name + (offset != 0 ? " + " + std::to_string(offset) : "") + " in program memory");
      found = true;
    }
  }
  if (!found) {
    session.out().line("no symbol matches " + joined(args, 0));
  }
  return true;
}

bool infoAddress(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (args.size() != 1) {
    return usage("info address NAME", error);
  }
  const EvalContext context = session.evalContext();
  const std::string& name = args[0];
  if (const Variable* v = context.symbols.findVariable(name, context.scope)) {
    // Equates are reported as chip registers. A variable held in a register prints R followed by
    // its address field instead of a data address.
    const char* kind = v->storage == Storage::Parameter ? "an argument" : v->storage == Storage::Equate ? "a register of the chip" : "a variable";
    session.out().line("symbol \"" + name + "\" is " + kind +
                       (v->inRegister ? " in R" + std::to_string(v->address) : " at data address " + hex4(v->address)));
    return true;
  }
  if (const Function* f = context.symbols.findFunction(name)) {
    session.out().line("symbol \"" + name + "\" is a function at program address " + hex4(f->address));
    return true;
  }
  error = "info address: no symbol \"" + name + "\" in the program";
  return false;
}

}  // namespace

// Only identifiers that also pass validField are sent to the server's WatchVariable. Otherwise,
// and when the server does not find the name, the result is empty; error is set only when the call
// itself fails.
std::optional<WatchedVariable> watchedVariable(Session& session, const std::string& name, std::string& error) {
  const bool identifier = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                          std::all_of(name.begin(), name.end(), [](char c) {
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                          });
  if (!identifier || !validField(name)) {
    return std::nullopt;
  }
  const CallResult r = session.call(Command::WatchVariable, {name});
  if (!r.ok) {
    error = r.error;
    return std::nullopt;
  }
  const WatchedVariable& v = std::get<WatchedVariable>(r.value);
  return v.found ? std::optional<WatchedVariable>(v) : std::nullopt;
}

void showDisplay(Session& session, const Display& display) {
  std::string text = std::to_string(display.number) + ": " + (display.format.empty() ? "" : display.format + " ") +
                     display.expression + " = ";
  FormatLetters letters;
  std::string error;
  // The stored "/FMT" passed parseFormatLetters when display added it, so its error is not checked
  // here. evaluateText then overwrites error with its own result.
  if (!display.format.empty()) {
    parseFormatLetters(std::string_view(display.format).substr(1), letters, error);
  }
  Value value;
  if (evaluateText(session, display.expression, value, error)) {
    FormatOptions options;
    options.format = letters.format;
    session.out().line(text + formatValue(value, session.evalContext().symbols, options));
    return;
  }
  std::string serverText;
  std::string serverError;
  // The server's answer replaces the whole "N: FMT EXPR = " prefix with its own description,
  // keeping only the display number in front.
  if (error.rfind("no symbol", 0) == 0 && serverVariable(session, display.expression, serverText, serverError) &&
      serverError.empty()) {
    session.out().line(std::to_string(display.number) + ": " + serverText);
    return;
  }
  // The server's error takes precedence over the evaluator's when both are present.
  session.out().line(text + "<" + (serverError.empty() ? error : serverError) + ">");
}

// The entries follow the same layout as the target verbs. Every verb here has only a direct
// handler and no request to build.
std::vector<Verb> valueVerbs() {
  return {
      {"print", "p inspect", "print[/FMT] EXPR",
       "an expression's value: variables, arr[i], s.member, *ptr, &var, sizeof, numbers; FMT one of x d u o t c",
       0, nullptr, nullptr, print},
      {"x", "", "x[/NFU] [ADDR|SYMBOL]",
       "N units (U: b h w g) of data memory in format F (x d u o t c a), from ADDR or on from the last x", 0,
       nullptr, nullptr, examine},
      {"display", "watch", "display[/FMT] [EXPR]", "print EXPR now and after every stop (none: show them all)", 0,
       nullptr, nullptr, display},
      {"undisplay", "unwatch", "undisplay [N|EXPR]", "stop displaying N or EXPR (every one when none is given)", 0,
       nullptr, nullptr, undisplay},
      {"info display", "", "info display", "the expressions display shows", kBeforeStart, nullptr, nullptr,
       infoDisplay},
      {"info locals", "", "info locals", "the locals of the function the target stands in", 0, nullptr, nullptr,
       infoLocals},
      {"info args", "", "info args", "its arguments", 0, nullptr, nullptr, infoArgs},
      {"info symbol", "", "info symbol ADDR", "the variable or function that holds an address", 0, nullptr, nullptr,
       infoSymbol},
      {"info address", "", "info address NAME", "where a variable or function lies", 0, nullptr, nullptr,
       infoAddress},
  };
}

// Makes setVariable, which is local to this file, callable from outside it.
bool setVariableCommand(const std::vector<std::string>& args, Session& session, std::string& error) {
  return setVariable(args, session, error);
}

}  // namespace icdclient
