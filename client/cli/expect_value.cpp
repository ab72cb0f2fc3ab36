/*
 * Evaluates the expression of a script's expect line to one integer, asking the debug server
 * through the Session for anything that is not a plain number. evaluateExpression picks the form
 * in a fixed order: number, then a leading '$' for a core register, a leading '*' for a data byte,
 * a '[' for NAME[INDEX], and last a bare variable name. Element and address forms end in dataByte,
 * a one-byte range read. A failed server call becomes Unavailable with the server's error, while
 * malformed text or an unknown name becomes Invalid.
 */
#include "client/cli/expect_value.h"

#include <cctype>
#include <cstdio>

#include "client/cli/session.h"
#include "client/cli/verbs.h"

namespace icdclient {

namespace {

ExpressionValue invalid(std::string why) { return {ExpressionValue::Status::Invalid, 0, std::move(why)}; }

ExpressionValue unavailable(std::string why) { return {ExpressionValue::Status::Unavailable, 0, std::move(why)}; }

ExpressionValue ok(int64_t value) { return {ExpressionValue::Status::Ok, value, ""}; }

// A C-style identifier: a letter or underscore first, then only letters, digits and underscores.
// The empty text is no name.
bool isName(const std::string& text) {
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) {
    return false;
  }
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      return false;
    }
  }
  return true;
}

// Asks for a one-byte range and searches the reply for the exact address asked, so a reply that
// lists only other addresses gives Unavailable rather than a wrong byte. The value is masked to 8
// bits: a cell holding 0x12c yields 0x2c.
ExpressionValue dataByte(Session& session, long address) {
  const CallResult r = session.call(Command::ReadDataRange, {std::to_string(address), "1"});
  if (!r.ok) {
    char where[16];
    // Both callers keep the address within 0xffff, so it prints as four digits, e.g. "0x0020",
    // well inside the 16-byte buffer.
    std::snprintf(where, sizeof where, "0x%04lx", address);
    return unavailable(std::string("reading ") + where + ": " + r.error);
  }
  for (const MemoryCell& cell : std::get<std::vector<MemoryCell>>(r.value)) {
    if (cell.address == static_cast<uint32_t>(address)) {
      return ok(cell.value & 0xFF);
    }
  }
  return unavailable("the server listed no byte at the address read");
}

// found receives the server's reply even when the name is unknown; the NAME[INDEX] path needs its
// address. An answered call that found nothing gives Invalid, a failed call gives Unavailable.
ExpressionValue variable(Session& session, const std::string& name, Variable& found) {
  const CallResult r = session.call(Command::WatchVariable, {name});
  if (!r.ok) {
    return unavailable("reading " + name + ": " + r.error);
  }
  found = std::get<Variable>(r.value);
  if (!found.found) {
    return invalid("no variable '" + name + "'");
  }
  return ok(found.value);
}

// name is a copy, lowercased first so "$R3" and "$PC" are accepted. The caller guarantees the
// leading '$'. "$r8" fails the digit test and then matches none of the three named registers, so
// it is Invalid. The whole register set is fetched even when one register is wanted.
ExpressionValue coreRegister(Session& session, std::string name) {
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  int number = -1;
  if (name.size() == 3 && name[1] == 'r' && name[2] >= '0' && name[2] <= '7') {
    number = name[2] - '0';
  } else if (name != "$pc" && name != "$psw" && name != "$pch") {
    return invalid("no register '" + name + "' (there are $r0..$r7, $pc, $psw, $pch)");
  }
  const CallResult r = session.call(Command::CoreRegisters, {});
  if (!r.ok) {
    return unavailable("reading the registers: " + r.error);
  }
  const Registers& regs = std::get<Registers>(r.value);
  if (number >= 0) {
    return ok(regs.r[static_cast<size_t>(number)]);
  }
  return ok(name == "$pc" ? regs.pc : name == "$psw" ? regs.psw : regs.pch);
}

}  // namespace

// The order matters: numbers are tried first, so "0x20" is a value and never a name; '$' and '*'
// are recognised only as the first character.
ExpressionValue evaluateExpression(Session& session, const std::string& expression) {
  const std::string e = trimBlanks(expression);
  long number = 0;
  if (e.empty()) {
    return invalid("an expression is missing");
  }
  // Text that parseNumber rejects here is not an error yet; it falls through to the other forms
  // and ends in the name check.
  if (parseNumber(e, 0, 0x7FFFFFFF, number)) {
    return ok(number);
  }
  if (e[0] == '$') {
    return coreRegister(session, e);
  }
  if (e[0] == '*') {
    if (!parseNumber(e.substr(1), 0, 0xFFFF, number)) {
      return invalid("'*' takes a data address from 0 to 0xffff, as in *0x20");
    }
    return dataByte(session, number);
  }
  const size_t bracket = e.find('[');
  if (bracket != std::string::npos) {
    const std::string name = e.substr(0, bracket);
    long index = 0;
    if (!isName(name) || e.back() != ']' ||
        !parseNumber(e.substr(bracket + 1, e.size() - bracket - 2), 0, 0xFFFF, index)) {
      return invalid("'" + e + "' is no element: NAME[INDEX], INDEX a number");
    }
    Variable v;
    if (const ExpressionValue base = variable(session, name, v); base.status != ExpressionValue::Status::Ok) {
      return base;
    }
    // Checked before any read: a variable at 0xfff0 with index 0x20 would reach 0x10010, past the
    // data space.
    if (v.address + static_cast<uint32_t>(index) > 0xFFFF) {
      return invalid("'" + e + "' lies past data address 0xffff");
    }
    return dataByte(session, static_cast<long>(v.address) + index);
  }
  if (!isName(e)) {
    return invalid("cannot evaluate '" + e + "': expect takes a variable, NAME[INDEX], $r0..$r7, $pc, *ADDR or a number");
  }
  // A bare name is the variable's value as the server's watch reports it; v is only needed to
  // receive the reply.
  Variable v;
  return variable(session, e, v);
}

}  // namespace icdclient
