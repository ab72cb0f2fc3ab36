// The verbs of the target as a whole: starting the session, the motions
// (run, the line and instruction steps, step out, reset, halt), the
// breakpoint, and where the target stands.
#include <cstdio>

#include "client/cli/format.h"
#include "client/cli/verb_helpers.h"

namespace icdclient {

namespace {

using verbs::noArguments;
using verbs::showOk;
using verbs::usage;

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

template <Motion M>
bool moveTarget(const std::vector<std::string>& args, Session& session, std::string& error) {
  static constexpr const char* kWords[] = {"run", "step", "next", "stepi", "nexti", "finish", "reset", "halt"};
  if (!noArguments(args, error)) {
    return false;
  }
  // The motion shows its own failure; an empty error tells the caller so.
  return session.move(kWords[static_cast<int>(M)], M);
}

bool setBreakpoint(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (args.size() != 1) {
    return usage("break FILE:LINE | break LINE | break *ADDR", error);
  }
  // The current file only for 'break LINE' (the server is asked when no
  // stop has named it).
  std::optional<Position> here;
  if (args[0].find(':') == std::string::npos && args[0][0] != '*') {
    here = session.currentPosition(true);
  }
  BreakTarget target;
  if (!parseBreakTarget(args[0], here ? here->file : "", target, error)) {
    error = "break: " + error;
    return false;
  }
  TargetControl& control = session.control();
  const ControlOutcome o = target.byAddress ? control.setBreakpointAt(static_cast<uint32_t>(target.number))
                                            : control.setBreakpoint(target.file, static_cast<int>(target.number));
  if (!o.ok) {
    error = "break: " + o.error;
    return false;
  }
  session.out().line("breakpoint at " + describeBreakpoint(control.breakpoint()));
  return true;
}

bool clearBreakpoint(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!noArguments(args, error)) {
    return false;
  }
  if (const ControlOutcome o = session.control().clearBreakpoint(); !o.ok) {
    error = "clear: " + o.error;
    return false;
  }
  session.out().line("breakpoint cleared");
  return true;
}

bool where(const std::vector<std::string>& args, Session& session, std::string& error) {
  if (!noArguments(args, error)) {
    return false;
  }
  TargetControl& control = session.control();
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
  session.control().notePc(regs.pc);
  return verbs::showTable(registerTable(regs), session);
}

bool listSource(const std::vector<std::string>& args, Session& session, std::string& error) {
  std::string file;
  long line = 0;
  std::optional<Position> here;
  if (args.empty()) {
    here = session.currentPosition(true);
    if (!here) {
      error = "no current line yet";
      return false;
    }
    file = here->file;
    line = here->line;
  } else {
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
  const std::vector<std::string> lines = session.sources().listing(file, line - 5, line + 4, line);
  if (lines.empty()) {
    error = "cannot show " + position(file, line) + ": the file is not in the source directories";
    return false;
  }
  return verbs::showTable(lines, session);
}

}  // namespace

bool parseBreakTarget(const std::string& where, const std::string& currentFile, BreakTarget& target,
                      std::string& error) {
  if (where.empty()) {
    error = "usage: break FILE:LINE | break LINE | break *ADDR";
    return false;
  }
  if (where[0] == '*') {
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
  if (!parseNumber(where.substr(colon == std::string::npos ? 0 : colon + 1), 1, 0x7FFFFFFF, target.number) ||
      !validField(target.file)) {
    error = "usage: break FILE:LINE | break LINE | break *ADDR";
    return false;
  }
  return true;
}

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
      {"break", "b", "break FILE:LINE|LINE|*ADDR", "set the breakpoint (there is one; it replaces the last)", 0,
       nullptr, nullptr, setBreakpoint},
      {"clear", "delete d", "clear", "clear the breakpoint", 0, nullptr, nullptr, clearBreakpoint},
      {"where", "frame bt", "where", "the current position, its instruction and source line", 0, nullptr, nullptr,
       where},
      {"list", "l", "list [[FILE:]LINE]", "the source around the current line, or around LINE", 0, nullptr, nullptr,
       listSource},
      {"info source", "", "info source", "the source file of the current position", 0, nullptr, nullptr, infoSource},
      {"pc", "", "pc", "the program counter", 0, verbs::plain<Command::ProgramCounter>, showPc, nullptr},
  };
}

}  // namespace icdclient
