// The verbs of the target as a whole: starting the session, the motions
// (run, the line and instruction steps, step out, reset, halt), the
// breakpoint, and where the target stands.
#include <cstdio>

#include "client/symbols.h"

#include "client/cli/format.h"
#include "client/cli/verb_helpers.h"

namespace icdclient {

namespace {

using verbs::noArguments;
using verbs::showOk;
using verbs::usage;

// Accepts zero, one or two arguments: the voltage must pass parseVolts and a second word can only
// be "full". The fields are always the voltage ("0" when none is given) and then "1" when full is
// asked. For example, "start 5 full" gives the fields {"5", "1"}.
bool buildStart(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() > 2 || (!args.empty() && !parseVolts(args[0])) || (args.size() == 2 && args[1] != "full")) {
    return usage("start [VOLTS [full]]  (VOLTS 0 to 25.5; 0 leaves the supply as it is)", error);
  }
  request.command = Command::Start;
  request.fields = {args.empty() ? "0" : args[0]};
  if (args.size() == 2) {
    request.fields.push_back("1");
  }
  return true;
}

// Runs after the server has answered start. It marks the session as started and reports either a
// plain reset (voltage "0") or the voltage applied. When the control layer already knows the
// source position, it adds the place and then shows that source line.
bool showStart(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!showOk(request, reply, session, error)) {
    return false;
  }
  session.noteStarted();
  std::string text =
      request.fields[0] == "0" ? "target reset" : "target powered at " + request.fields[0] + " V and reset";
  TargetControl& control = session.control();
  if (const std::optional<SourceLine> here = control.position()) {
    text += "; it stands at " + describePlace(*here, control.knownPc(), control.model());
  }
  session.out().line(text);
  if (const std::optional<SourceLine> here = control.position()) {
    session.showSourceLine(here->file, here->line);
  }
  return true;
}

// The verb word is looked up by the Motion's numeric value. kWords must therefore keep the order
// of Motion's enumerators; otherwise the motion would be reported under another verb's name.
template <Motion M>
bool moveTarget(const std::vector<std::string>& args, Session& session, std::string& error) {
  static constexpr const char* kWords[] = {"run", "step", "next", "stepi", "nexti", "finish", "reset", "halt"};
  if (!noArguments(args, error)) {
    return false;
  }
  // The motion shows its own failure; an empty error tells the caller so.
  return session.move(kWords[static_cast<int>(M)], M);
}

// The first line of a function: the line of its lowest word with a line entry.
std::optional<SourceLine> firstLine(const Function& function, const ProgramModel& model) {
  // A function of zero words still has its entry word tried. For example, address 0x100 with 4
  // words tries 0x100 to 0x103, and with 0 words tries only 0x100. The loop also stops at the
  // model's address space.
  const uint32_t end = function.address + (function.words != 0 ? function.words : 1);
  for (uint32_t a = function.address; a < end && a < ProgramModel::kAddressSpace; ++a) {
    if (const SourceLine* line = model.lineAt(a)) {
      return *line;
    }
  }
  return std::nullopt;
}

bool isFunctionName(const std::string& text) {
  // Anything with a colon, a leading '*' or a leading digit is a place rather than a function
  // name. So "main" is a name, while "12", "*0x10" and "main.c:12" are not.
  return !text.empty() && text.find(':') == std::string::npos && text[0] != '*' && !(text[0] >= '0' && text[0] <= '9');
}

// Sets the breakpoint at a place as break takes it: FILE:LINE, LINE, *ADDR
// or FUNCTION (its first line). The verb's name prefixes errors.
bool placeBreakpoint(const std::string& verb, const std::string& where, Session& session, std::string& error) {
  TargetControl& control = session.control();
  ControlOutcome o;
  // A function name needs both the symbols (to find the function) and the program model (to map
  // its words to a line). If either is missing, the name is refused, and the hint about --object
  // appears only when the model is absent.
  if (isFunctionName(where)) {
    const Function* function = session.symbols() != nullptr ? session.symbols()->findFunction(where) : nullptr;
    if (function == nullptr || control.model() == nullptr) {
      error = verb + ": no function \"" + where + "\" in the program" +
              (control.model() == nullptr ? " (give its object with --object)" : "");
      return false;
    }
    const std::optional<SourceLine> line = firstLine(*function, *control.model());
    // If no word of the function has a line entry, the breakpoint goes on the function's entry
    // address instead.
    o = line ? control.setBreakpoint(line->file, line->line) : control.setBreakpointAt(function->address);
  } else {
    // The current file only for 'break LINE' (the server is asked when no
    // stop has named it).
    std::optional<Position> here;
    // Only the bare LINE form needs the current file. FILE:LINE and *ADDR are parsed without
    // asking for the position.
    if (where.find(':') == std::string::npos && where[0] != '*') {
      here = session.currentPosition(true);
    }
    BreakTarget target;
    // An empty current file makes parseBreakTarget refuse a bare LINE with its own message. The
    // verb's name is then put in front of that message.
    if (!parseBreakTarget(where, here ? here->file : "", target, error)) {
      error = verb + ": " + error;
      return false;
    }
    o = target.byAddress ? control.setBreakpointAt(static_cast<uint32_t>(target.number))
                         : control.setBreakpoint(target.file, static_cast<int>(target.number));
  }
  // Both paths end in one ControlOutcome, so a refusal from the control layer reaches the user in
  // the same form whichever way the place was given.
  if (!o.ok) {
    error = verb + ": " + o.error;
    return false;
  }
  return true;
}

// The Temporary parameter decides three things: the usage text, the verb name in errors, and the
// session's temporary flag.
template <bool Temporary>
bool setBreakpoint(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (args.size() != 1) {
    return usage(Temporary ? "tbreak FILE:LINE | LINE | *ADDR | FUNCTION" : "break FILE:LINE | LINE | *ADDR | FUNCTION",
                 error);
  }
  if (!placeBreakpoint(Temporary ? "tbreak" : "break", args[0], session, error)) {
    return false;
  }
  // This runs only after the breakpoint is placed, so a failed break leaves the old temporary flag
  // and the old breakpoint number untouched.
  session.temporaryBreakpoint() = Temporary;
  // The new breakpoint replaces the user's. Any breakpoint an earlier until stored in
  // restoreAtStop is dropped so that it is not put back over this one.
  session.restoreAtStop().reset();
  // Every successful break or tbreak takes the next number, even though the ICD holds only one
  // breakpoint. delete and info breakpoints refer to this latest number.
  const int number = ++session.breakpointNumber();
  session.out().line(std::string(Temporary ? "temporary breakpoint " : "breakpoint ") + std::to_string(number) +
                     " at " + describeBreakpoint(session.control().breakpoint()));
  return true;
}

// until LINE / advance LINE: runs until the target reaches LINE (or another
// stop ends the run). The ICD has one break cell: the user's breakpoint
// gives way for this run and is set again at its stop.
bool advance(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (args.empty()) {
    return session.move("until", Motion::Next);  // until without a place: as next
  }
  if (args.size() != 1) {
    return usage("advance FILE:LINE | LINE | FUNCTION", error);
  }
  // The user's breakpoint and its temporary flag are saved before placeBreakpoint overwrites the
  // single breakpoint cell with the until target.
  const Breakpoint user = session.control().breakpoint();
  const bool temporary = session.temporaryBreakpoint();
  if (!placeBreakpoint("advance", args[0], session, error)) {
    return false;
  }
  // The saved breakpoint is handed to the session to put back at the stop. The temporary flag is
  // set back because the until place itself is not the user's breakpoint.
  session.restoreAtStop() = user;
  session.temporaryBreakpoint() = temporary;
  return session.move("advance", Motion::Run);
}

bool clearBreakpoint(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!noArguments(args, error)) {
    return false;
  }
  // This is read before clearing so the message can say whether there was anything to clear.
  // Clearing when none is set still asks the control layer and succeeds.
  const bool wasSet = session.control().breakpoint().set;
  if (const ControlOutcome o = session.control().clearBreakpoint(); !o.ok) {
    error = "clear: " + o.error;
    return false;
  }
  session.temporaryBreakpoint() = false;
  session.out().line(wasSet ? "breakpoint " + std::to_string(session.breakpointNumber()) + " cleared"
                            : "breakpoint cleared (none was set)");
  return true;
}

// delete [N]: the one breakpoint there is (N must be its number).
bool deleteBreakpoint(const std::vector<std::string>& args, Session& session, std::string& error) {
  long number = 0;
  // N must be a positive number. With no N, number stays 0 and the breakpoint is cleared
  // unconditionally.
  if (args.size() > 1 || (args.size() == 1 && !parseNumber(args[0], 1, 0x7FFFFFFF, number))) {
    return usage("delete [N]", error);
  }
  // A number is accepted only if it is the latest breakpoint number and that breakpoint is still
  // set. Older numbers are refused, because they were replaced.
  if (number != 0 && (number != session.breakpointNumber() || !session.control().breakpoint().set)) {
    error = "delete: no breakpoint number " + args[0];
    return false;
  }
  // delete forwards to clear with no arguments, so it uses clear's messages and resets the
  // temporary flag in the same way.
  return clearBreakpoint({}, session, error);
}

bool infoBreakpoints(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!noArguments(args, error)) {
    return false;
  }
  const Breakpoint& bp = session.control().breakpoint();
  if (!bp.set) {
    session.out().line("no breakpoint (the ICD has one; break sets it)");
    return true;
  }
  session.out().line("Num     Type           Disp Enb Address    What");
  char text[200];
  std::string what = describeBreakpoint(bp);
  const Function* function = session.symbols() != nullptr ? session.symbols()->functionAt(bp.address) : nullptr;
  // The function prefix is left off at address 0, so a breakpoint there shows only its place.
  if (function != nullptr && bp.address != 0) {
    what = "in " + function->name + " at " + what;
  }
  // The columns follow the header line above. Disp is "del" for a tbreak and "keep" otherwise, and
  // Enb is always "y" because the single breakpoint cannot be disabled.
  std::snprintf(text, sizeof text, "%-7d %-14s %-4s %-3s 0x%04x     %s", session.breakpointNumber(), "breakpoint",
                session.temporaryBreakpoint() ? "del" : "keep", "y", bp.address, what.c_str());
  session.out().line(text);
  return true;
}

// info line [[FILE:]LINE | FUNCTION]: the program words of a line.
bool infoLine(const std::vector<std::string>& args, Session& session, std::string& error) {
  // Every form needs the program model, because the words of a line come from the object and not
  // from the server.
  const ProgramModel* model = session.control().model();
  if (model == nullptr) {
    error = "info line: the lines' addresses come from the program's object (--object)";
    return false;
  }
  SourceLine line;
  if (args.empty()) {
    const std::optional<Position> here = session.currentPosition(true);
    if (!here) {
      error = "info line: no current line yet";
      return false;
    }
    line = {here->file, here->line};
  } else if (args.size() == 1 && isFunctionName(args[0]) && session.symbols() != nullptr &&
             session.symbols()->findFunction(args[0]) != nullptr) {
    const std::optional<SourceLine> first = firstLine(*session.symbols()->findFunction(args[0]), *model);
    if (!first) {
      error = "info line: " + args[0] + " has no line";
      return false;
    }
    line = *first;
  } else {
    BreakTarget target;
    const std::optional<Position> here = session.currentPosition(true);
    // The *ADDR form is refused here even though parseBreakTarget accepts it, because info line
    // works from a source line.
    if (args.size() != 1 || args[0][0] == '*' || !parseBreakTarget(args[0], here ? here->file : "", target, error)) {
      return usage("info line [[FILE:]LINE | FUNCTION]", error);
    }
    line = {target.file, static_cast<int>(target.number)};
  }
  // Lines that produced no code have no address. This is reported as ordinary output, not as an
  // error.
  const std::optional<uint32_t> start = model->addressOfLine(line.file, line.line);
  if (!start) {
    session.out().line("line " + std::to_string(line.line) + " of \"" + line.file + "\" has no code");
    return true;
  }
  const LineRange* range = model->rangeAt(*start);
  char text[200];
  const std::string routine = model->nameAt(*start);
  // The end is the end of the line's range when the model has one; otherwise the range is taken as
  // the single word after the start. For example, a start of 0x0040 with no range prints "ends at
  // 0x0041".
  std::snprintf(text, sizeof text, "line %d of \"%s\" starts at word 0x%04x%s and ends at 0x%04x", line.line,
                line.file.c_str(), *start, routine.empty() ? "" : (" <" + routine + ">").c_str(),
                range != nullptr ? range->end : *start + 1);
  session.out().line(text);
  return true;
}

// backtrace: the one frame the debugger knows; the ICD's return stack cannot
// be read, so the callers are not shown.
bool backtrace(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!noArguments(args, error)) {
    return false;
  }
  TargetControl& control = session.control();
  const std::optional<Position> here = session.currentPosition(true);
  std::string function;
  if (session.symbols() != nullptr && control.knownPc()) {
    if (const Function* f = session.symbols()->functionAt(*control.knownPc())) {
      function = f->name;
    }
  }
  if (function.empty() && control.model() != nullptr && control.knownPc()) {
    function = control.model()->nameAt(*control.knownPc());
  }
  std::string text = "#0  ";
  if (control.knownPc()) {
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%04x in ", *control.knownPc());
    text += pc;
  }
  text += (function.empty() ? "??" : function) + " ()";
  if (here) {
    text += " at " + position(here->file, here->line);
  }
  session.out().line(text);
  session.out().line("(the callers are not known: the ICD does not show its return stack)");
  return true;
}

bool where(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!noArguments(args, error)) {
    return false;
  }
  TargetControl& control = session.control();
  // A position the control layer already holds is used without a server round trip. Otherwise the
  // server is asked for CurrentPosition, and that answer is shown without describePlace.
  if (const std::optional<SourceLine> here = control.position()) {
    session.out().line(describePlace(*here, control.knownPc(), control.model()));
    session.showSourceLine(here->file, here->line);
    return true;
  }
  const CallResult r = session.call(Command::CurrentPosition, {});
  if (!r.ok) {
    error = "where: " + r.error;
    return false;
  }
  const Position& p = std::get<Position>(r.value);
  session.out().line(position(p.file, p.line));
  session.showSourceLine(p.file, p.line);
  return true;
}

bool infoSource(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!noArguments(args, error)) {
    return false;
  }
  // As in where, the locally known position is used first, and the server is asked only when there
  // is none.
  if (const std::optional<SourceLine> here = session.control().position()) {
    session.out().line("current source file: " + here->file);
    return true;
  }
  const CallResult r = session.call(Command::CurrentFile, {});
  if (!r.ok) {
    error = "info source: " + r.error;
    return false;
  }
  session.out().line("current source file: " + std::get<std::string>(r.value));
  return true;
}

bool showPc(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  const Registers& regs = std::get<Registers>(reply);
  // The PC read here is stored so that later descriptions of the place (describePlace, backtrace)
  // can show it.
  session.control().notePc(regs.pc);
  return verbs::showTable(registerTable(regs), session);
}

bool listSource(const std::vector<std::string>& args, Session& session, std::string& error) {
  std::string file;
  long line = 0;
  std::optional<Position> here;
  ListPlace& place = session.listPlace();
  if (args.empty() && !place.file.empty()) {
    // On from where the last list ended.
    const std::vector<std::string> lines = session.sources().listing(place.file, place.next, place.next + 9, 0);
    if (lines.empty()) {
      error = "line " + std::to_string(place.next) + " is past the end of " + place.file;
      return false;
    }
    place.next += 10;
    return verbs::showTable(lines, session);
  } else if (args.empty()) {
    here = session.currentPosition(true);
    if (!here) {
      error = "no current line yet";
      return false;
    }
    file = here->file;
    line = here->line;
  } else {
    // rfind keeps colons inside the file name, so only the text after the last colon is the line
    // number. Without a colon, the current file is used, and having none is a usage error.
    const size_t colon = args[0].rfind(':');
    if (colon != std::string::npos) {
      file = args[0].substr(0, colon);
    } else if ((here = session.currentPosition(true))) {
      file = here->file;
    }
    if (args.size() != 1 || file.empty() ||
        !parseNumber(args[0].substr(colon == std::string::npos ? 0 : colon + 1), 1, 0x7FFFFFFF, line)) {
      return usage("list [[FILE:]LINE]", error);
    }
  }
  const long first = line - 5 < 1 ? 1 : line - 5;
  const std::vector<std::string> lines = session.sources().listing(file, first, first + 9, line);
  if (lines.empty()) {
    error = "cannot show " + position(file, line) + ": the file is not in the source directories";
    return false;
  }
  // This records where the next bare list should go on from.
  place = {file, first + 10};
  return verbs::showTable(lines, session);
}

}  // namespace

// Fills target from FILE:LINE, LINE or *ADDR. On failure it leaves the reason in error and returns
// false.
bool parseBreakTarget(const std::string& where, const std::string& currentFile, BreakTarget& target,
                      std::string& error) {
  if (where.empty()) {
    error = "usage: break FILE:LINE | break LINE | break *ADDR";
    return false;
  }
  if (where[0] == '*') {
    // Program word addresses run from 1 to 0x7FFF. For example, "*0x1a4" gives the number 420,
    // while "*0" and "*0x8000" are refused.
    if (!parseNumber(where.substr(1), 1, 0x7FFF, target.number)) {
      error = "a breakpoint address is a program word address from 1 to 0x7fff";
      return false;
    }
    target.byAddress = true;
    return true;
  }
  const size_t colon = where.rfind(':');
  if (colon == std::string::npos) {
    if (currentFile.empty()) {
      error = "no current file yet: name it, as in 'break main.c:12'";
      return false;
    }
    target.file = currentFile;
  } else {
    target.file = where.substr(0, colon);
  }
  // Lines start at 1. The file name must also pass validField, which is checked together with the
  // number so that both failures give the same usage message.
  if (!parseNumber(where.substr(colon == std::string::npos ? 0 : colon + 1), 1, 0x7FFFFFFF, target.number) ||
      !validField(target.file)) {
    error = "usage: break FILE:LINE | break LINE | break *ADDR";
    return false;
  }
  return true;
}

// Each entry gives a name, its aliases, a usage line, a help text and flags, followed by three
// handlers. Verbs answered by the server have a build and a show handler; the other verbs have
// only the direct handler in the last slot.
std::vector<Verb> targetVerbs() {
  return {
      {"start", "", "start [VOLTS [full]]",
       "power the target at VOLTS (0 or none: leave the supply as it is) and reset it; 'full': every RAM listing "
       "reads the whole target",
       kBeforeStart, buildStart, showStart, nullptr},
      {"run", "continue c r", "run", "resume the target (it stops at the breakpoint or on halt)", kNeedsHalted, nullptr,
       nullptr, moveTarget<Motion::Run>},
      {"halt", "", "halt", "stop the target (Ctrl-C does it too while the target runs)", 0, nullptr, nullptr,
       moveTarget<Motion::Halt>},
      {"reset", "", "reset", "reset the target; it stops at the start of the program", 0, nullptr, nullptr,
       moveTarget<Motion::Reset>},
      {"step", "s", "step", "to the next source line, into called routines that have source", kNeedsHalted, nullptr,
       nullptr, moveTarget<Motion::Step>},
      {"next", "n", "next", "to the next source line, over calls", kNeedsHalted, nullptr, nullptr,
       moveTarget<Motion::Next>},
      {"stepi", "si", "stepi", "one instruction, into a called routine", kNeedsHalted, nullptr, nullptr,
       moveTarget<Motion::StepInstruction>},
      {"nexti", "ni", "nexti", "one instruction, over a call", kNeedsHalted, nullptr, nullptr,
       moveTarget<Motion::NextInstruction>},
      {"finish", "fin", "finish", "run to the return of the current routine", kNeedsHalted, nullptr, nullptr,
       moveTarget<Motion::Finish>},
      {"break", "b", "break FILE:LINE|LINE|*ADDR|FUNCTION",
       "set the breakpoint (there is one; it replaces the last); FUNCTION: its first line", 0, nullptr, nullptr,
       setBreakpoint<false>},
      {"tbreak", "", "tbreak FILE:LINE|LINE|*ADDR|FUNCTION", "set the breakpoint for one stop", 0, nullptr, nullptr,
       setBreakpoint<true>},
      {"until", "u advance", "until [FILE:LINE|LINE|FUNCTION]",
       "run until the target reaches the place (the breakpoint waits meanwhile); none: as next", kNeedsHalted,
       nullptr, nullptr, advance},
      {"clear", "", "clear", "clear the breakpoint", 0, nullptr, nullptr, clearBreakpoint},
      {"delete", "d", "delete [N]", "delete the breakpoint (N: its number)", 0, nullptr, nullptr, deleteBreakpoint},
      {"info breakpoints", "", "info breakpoints", "the breakpoint, where the ICD stops for it", 0, nullptr, nullptr,
       infoBreakpoints},
      {"info line", "", "info line [[FILE:]LINE|FUNCTION]", "the program words of a line", 0, nullptr, nullptr,
       infoLine},
      {"backtrace", "bt", "backtrace", "the frame the target stands in (one: the callers are not known)", 0, nullptr,
       nullptr, backtrace},
      {"where", "frame", "where", "the current position, its instruction and source line", 0, nullptr, nullptr,
       where},
      {"list", "l", "list [[FILE:]LINE]", "the source around the current line, or around LINE", 0, nullptr, nullptr,
       listSource},
      {"info source", "", "info source", "the source file of the current position", 0, nullptr, nullptr, infoSource},
      {"pc", "", "pc", "the program counter", 0, verbs::plain<Command::ProgramCounter>, showPc, nullptr},
  };
}

}  // namespace icdclient
