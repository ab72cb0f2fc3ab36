#include "client/cli/verbs.h"

#include <cstdio>
#include <cstdlib>

#include "client/cli/expect.h"
#include "client/cli/format.h"
#include "client/cli/session.h"

namespace icdclient {

namespace {

// --- argument helpers ---

bool usage(const char* text, std::string& error) {
  error = std::string("usage: ") + text;
  return false;
}

template <Command C>
bool plain(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (!args.empty()) {
    error = "this command takes no arguments";
    return false;
  }
  request.command = C;
  return true;
}

// ADDR COUNT, both within the data address space, COUNT at most 4096.
template <Command C>
bool range(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  long address, count;
  if (args.size() != 2 || !parseNumber(args[0], 0, 0xFFFF, address) || !parseNumber(args[1], 1, 4096, count)) {
    error = "takes ADDR (0..0xffff) and COUNT (1..4096)";
    return false;
  }
  if (address + count > 0x10000) {
    error = "the range runs past address 0xffff";
    return false;
  }
  request.command = C;
  request.fields = {std::to_string(address), std::to_string(count)};
  return true;
}

bool name(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() != 1 || !validField(args[0])) {
    error = "takes one NAME";
    return false;
  }
  request.command = Command::WatchVariable;
  request.fields = args;
  return true;
}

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

bool buildVdd(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() != 1 || !parseVolts(args[0])) {
    return usage("vdd VOLTS  (0 to 25.5)", error);
  }
  request.command = Command::SetVoltage;
  request.fields = args;
  return true;
}

bool buildBreak(const std::vector<std::string>& args, Session& session, Request& request, std::string& error) {
  if (args.size() != 1) {
    return usage("break FILE:LINE | break LINE | break *ADDR", error);
  }
  const std::string& where = args[0];
  long number;
  if (where[0] == '*') {
    if (!parseNumber(where.substr(1), 1, 0x7FFF, number)) {
      error = "a breakpoint address is a program word address from 1 to 0x7fff";
      return false;
    }
    request.command = Command::SetBreakpointAtAddress;
    request.fields = {std::to_string(number)};
    return true;
  }
  const size_t colon = where.rfind(':');
  std::string file;
  if (colon == std::string::npos) {
    const std::optional<Position> here = session.currentPosition(true);
    if (!here) {
      error = "no current file yet: name it, as in 'break main.c:12'";
      return false;
    }
    file = here->file;
  } else {
    file = where.substr(0, colon);
  }
  if (!parseNumber(where.substr(colon == std::string::npos ? 0 : colon + 1), 1, 0x7FFFFFFF, number) ||
      !validField(file)) {
    return usage("break FILE:LINE | break LINE | break *ADDR", error);
  }
  request.command = Command::SetBreakpointAtLine;
  request.fields = {file, std::to_string(number)};
  return true;
}

bool buildRam(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "cached")) {
    return usage("ram [cached]", error);
  }
  request.command = args.empty() ? Command::RamListing : Command::RamListingCached;
  return true;
}

bool buildSet(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  long address, value;
  if (args.size() != 2 || !parseNumber(args[0], 0, 0xFFFF, address) || !parseNumber(args[1], 0, 255, value)) {
    return usage("set ADDR VALUE  (ADDR 0..0xffff, VALUE 0..255)", error);
  }
  request.command = Command::WriteDataByte;
  request.fields = {std::to_string(address), std::to_string(value)};
  return true;
}

bool buildSetReg(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  long number, value;
  if (args.size() != 2 || !parseNumber(args[0], 0, 7, number) || !parseNumber(args[1], 0, 255, value)) {
    return usage("setreg N VALUE  (N 0..7 for R0..R7, VALUE 0..255)", error);
  }
  request.command = Command::WriteCoreRegister;
  request.fields = {std::to_string(number), std::to_string(value)};
  return true;
}

bool buildRefresh(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() != 1 || (args[0] != "0" && args[0] != "1" && args[0] != "2")) {
    return usage("refresh 0|1|2", error);
  }
  // Mode 0 has no command of its own: the cached listing leaves the server in it.
  request.command = args[0] == "0"   ? Command::RamListingCached
                    : args[0] == "1" ? Command::RefreshMode1
                                     : Command::RefreshMode2;
  return true;
}

// --- reply printers ---

bool showOk(const Request&, const ReplyValue& reply, Session&, std::string& error) {
  if (!std::get<bool>(reply)) {
    error = "the server refused the command (ng)";
    return false;
  }
  return true;
}

bool showStart(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!showOk(request, reply, session, error)) {
    return false;
  }
  session.noteStarted();
  session.out().line(request.fields[0] == "0" ? "target reset" : "target powered at " + request.fields[0] + " V and reset");
  return true;
}

bool showBreak(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  std::string where;
  if (request.command == Command::SetBreakpointAtLine) {
    where = position(request.fields[0], std::stol(request.fields[1]));
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "address 0x%04lx", std::stol(request.fields[0]));
    where = text;
  }
  if (!std::get<bool>(reply)) {
    error = "no code at " + where + "; the breakpoint stays as it was";
    return false;
  }
  session.out().line("breakpoint at " + where);
  return true;
}

bool showSetReg(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!std::get<bool>(reply)) {
    error = "the ICD did not take the write of R" + request.fields[0] + " (the server keeps the value it was sent)";
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "R%s set to 0x%02lx", request.fields[0].c_str(), std::stol(request.fields[1]));
  session.out().line(text);
  return true;
}

// The one-line confirmations of the commands that change something
// (their form: docs/icdclient.md, the table of confirmations).
bool showCleared(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!showOk(request, reply, session, error)) {
    return false;
  }
  session.out().line("breakpoint cleared");
  return true;
}

bool showSet(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!showOk(request, reply, session, error)) {
    return false;
  }
  char text[48];
  std::snprintf(text, sizeof text, "0x%04lx set to 0x%02lx", std::stol(request.fields[0]), std::stol(request.fields[1]));
  session.out().line(text);
  return true;
}

bool showVdd(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!showOk(request, reply, session, error)) {
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "supply set to %.1f V", std::strtod(request.fields[0].c_str(), nullptr));
  session.out().line(text);
  return true;
}

bool showTable(const std::vector<std::string>& rows, Session& session) {
  for (const std::string& row : rows) {
    session.out().line(row);
  }
  return true;
}

bool showBytes(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  return showTable(memoryTable(std::get<std::vector<MemoryCell>>(reply), 16, 4, 2), session);
}

bool showRefresh(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (request.command == Command::RamListingCached) {
    session.out().line("refresh mode 0: RAM listings read the upper banks, stops read the core state");
    return true;
  }
  if (!showOk(request, reply, session, error)) {
    return false;
  }
  session.out().line(request.command == Command::RefreshMode1
                         ? "refresh mode 1: stops read the upper RAM banks, RAM listings show them as read"
                         : "refresh mode 2: RAM listings show the memory as last read");
  return true;
}

bool showWords(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  return showTable(memoryTable(std::get<std::vector<MemoryCell>>(reply), 8, 3, 4), session);
}

bool showNarrowWords(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  return showTable(memoryTable(std::get<std::vector<MemoryCell>>(reply), 16, 3, 2), session);
}

bool showRegisters(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  return showTable(registerTable(std::get<Registers>(reply)), session);
}

bool showVariable(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  const Variable& v = std::get<Variable>(reply);
  if (!v.found) {
    error = "no variable '" + request.fields[0] + "'";
    return false;
  }
  session.out().line(describeVariable(v));
  return true;
}

bool showWatch(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!showVariable(request, reply, session, error)) {
    return false;
  }
  std::vector<std::string>& watches = session.watches();
  for (const std::string& w : watches) {
    if (w == request.fields[0]) {
      return true;
    }
  }
  if (watches.size() >= 64) {
    error = "at most 64 watches";
    return false;
  }
  watches.push_back(request.fields[0]);
  return true;
}

bool showPosition(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  const Position& p = std::get<Position>(reply);
  session.out().line(position(p.file, p.line));
  session.showSourceLine(p.file, p.line);
  return true;
}

bool showFile(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  session.out().line("current source file: " + std::get<std::string>(reply));
  return true;
}

// --- verbs of the client alone ---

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
  return showTable(lines, session);
}

bool unwatch(const std::vector<std::string>& args, Session& session, std::string& error) {
  std::vector<std::string>& watches = session.watches();
  if (args.empty()) {
    watches.clear();
    session.out().line("nothing watched");
    return true;
  }
  for (auto it = watches.begin(); it != watches.end(); ++it) {
    if (args.size() == 1 && *it == args[0]) {
      watches.erase(it);
      session.out().line(args[0] + " no longer watched");
      return true;
    }
  }
  error = args.size() == 1 ? "'" + args[0] + "' is not watched" : "usage: unwatch [NAME]";
  return false;
}

bool help(const std::vector<std::string>& args, Session& session, std::string& error) {
  size_t consumed = 0;
  const Verb* only = args.empty() ? nullptr : findVerb(args, consumed);
  if (!args.empty() && only == nullptr) {
    error = "no command '" + args[0] + "'";
    return false;
  }
  for (const Verb& verb : verbTable()) {
    if (only != nullptr && &verb != only) {
      continue;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%-26s %s", verb.usage, verb.help);
    session.out().line(text);
    if (only != nullptr && verb.aliases[0] != '\0') {
      session.out().line(std::string("  also: ") + verb.aliases);
    }
  }
  return true;
}

bool quit(const std::vector<std::string>&, Session& session, std::string&) {
  session.requestQuit();
  return true;
}

}  // namespace

const std::vector<Verb>& verbTable() {
  static const std::vector<Verb> table = {
      {"start", "", "start [VOLTS [full]]",
       "power the target at VOLTS (0 or none: leave the supply as it is) and reset it; 'full': every RAM listing "
       "reads the whole target",
       kBeforeStart, buildStart, showStart, nullptr},
      {"run", "continue c r", "run", "resume the target (it stops at the breakpoint or on halt)",
       kNeedsHalted | kResumes, plain<Command::Run>, showOk, nullptr},
      {"halt", "", "halt", "stop the target (Ctrl-C does it too while the target runs)", kResumes | kQuickStop,
       plain<Command::Halt>, showOk, nullptr},
      {"reset", "", "reset", "reset the target; it stops at the start of the program", kResumes | kQuickStop,
       plain<Command::Reset>, showOk, nullptr},
      {"step", "s", "step", "step into: one instruction, into called routines", kNeedsHalted | kResumes | kQuickStop,
       plain<Command::StepInto>, showOk, nullptr},
      {"next", "n", "next", "step over: one instruction, over calls", kNeedsHalted | kResumes | kQuickStop,
       plain<Command::StepOver>, showOk, nullptr},
      {"finish", "fin", "finish", "step out: run to the return of the current routine",
       kNeedsHalted | kResumes | kQuickStop, plain<Command::StepOut>, showOk, nullptr},
      {"break", "b", "break FILE:LINE|LINE|*ADDR", "set the breakpoint (there is one; it replaces the last)", 0,
       buildBreak, showBreak, nullptr},
      {"clear", "delete d", "clear", "clear the breakpoint", 0, plain<Command::ClearBreakpoint>, showCleared, nullptr},
      {"info registers", "registers regs", "info registers", "the core registers (PC, R0..R7, PSW, PCH)", 0,
       plain<Command::CoreRegisters>, showRegisters, nullptr},
      {"info source", "", "info source", "the source file of the current position", 0,
       plain<Command::CurrentFile>, showFile, nullptr},
      {"pc", "", "pc", "the program counter", 0, plain<Command::ProgramCounter>, showRegisters, nullptr},
      {"where", "frame bt", "where", "the current position and its source line", 0,
       plain<Command::CurrentPosition>, showPosition, nullptr},
      {"list", "l", "list [[FILE:]LINE]", "the source around the current line, or around LINE", 0, nullptr,
       nullptr, listSource},
      {"x", "", "x ADDR COUNT", "COUNT data bytes from ADDR, read from the target", 0,
       range<Command::ReadDataRange>, showBytes, nullptr},
      {"ram", "", "ram [cached]", "the whole data memory ('cached': as last read, and refresh mode 0 after)", 0,
       buildRam, showBytes, nullptr},
      {"ee", "", "ee ADDR COUNT", "COUNT EEPROM words from ADDR", 0, range<Command::ReadEeprom>, showWords,
       nullptr},
      {"dee", "", "dee ADDR COUNT", "COUNT data EEPROM words from ADDR, shown with two digits", 0,
       range<Command::ReadDataEeprom>, showNarrowWords, nullptr},
      {"set", "", "set ADDR VALUE", "write VALUE (0..255) to data address ADDR", 0, buildSet, showSet, nullptr},
      {"setreg", "", "setreg N VALUE", "write VALUE (0..255) to core register RN (0..7)", 0, buildSetReg,
       showSetReg, nullptr},
      {"print", "p", "print NAME", "a variable's value and address", 0, name, showVariable, nullptr},
      {"watch", "", "watch NAME", "print NAME now and after every stop", 0, name, showWatch, nullptr},
      {"unwatch", "", "unwatch [NAME]", "stop watching NAME (every name when none is given)", 0, nullptr, nullptr,
       unwatch},
      {"vdd", "", "vdd VOLTS", "set the target's supply voltage", 0, buildVdd, showVdd, nullptr},
      {"refresh", "", "refresh 0|1|2", "what stops and RAM listings read from the target", 0, buildRefresh,
       showRefresh, nullptr},
      {"ping", "nop", "ping", "ask the server for an answer (it does nothing)", 0, plain<Command::NoOperation>,
       showOk, nullptr},
      {"expect", "", "expect EXPR OP VALUE",
       "check a value (OP: == != < <= > >=), or 'expect stop [FILE:]LINE', 'expect reason WORD'; in a script "
       "a failure fails the test case",
       0, nullptr, nullptr, expectCommand},
      {"test", "", "test NAME", "in a script: start the test case NAME (it ends at the next 'test')", kBeforeStart,
       nullptr, nullptr, testCommand},
      {"help", "h ?", "help [COMMAND]", "these lines, or one command's", kBeforeStart, nullptr, nullptr, help},
      {"quit", "q exit", "quit", "end the session and leave (Ctrl-D too)", kBeforeStart, nullptr, nullptr, quit},
  };
  return table;
}

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      ++i;
    }
    if (i > start) {
      words.push_back(line.substr(start, i - start));
    }
  }
  return words;
}

std::string trimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) {
    return "";
  }
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

const Verb* findVerb(const std::vector<std::string>& words, size_t& consumed) {
  if (words.empty()) {
    return nullptr;
  }
  std::string wanted = words[0];
  consumed = 1;
  if (words[0] == "info" || words[0] == "i") {
    // "info registers", "info r", "i r" and "info source", as in gdb.
    if (words.size() < 2) {
      return nullptr;
    }
    consumed = 2;
    if (words[1] == "registers" || words[1] == "r") {
      wanted = "info registers";
    } else if (words[1] == "source") {
      wanted = "info source";
    } else {
      return nullptr;
    }
  }
  for (const Verb& verb : verbTable()) {
    if (wanted == verb.name) {
      return &verb;
    }
    if (consumed == 1) {
      for (const std::string& alias : splitWords(verb.aliases)) {
        if (wanted == alias) {
          return &verb;
        }
      }
    }
  }
  return nullptr;
}

bool parseNumber(const std::string& text, long min, long max, long& value) {
  const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hexadecimal ? 2 : 0;
  if (text.size() <= start || text.size() - start > 10) {
    return false;
  }
  long long v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hexadecimal && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hexadecimal && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * (hexadecimal ? 16 : 10) + d;
  }
  if (v < min || v > max) {
    return false;
  }
  value = static_cast<long>(v);
  return true;
}

bool parseVolts(const std::string& text) {
  // Digits, then optionally '.' and digits: what the server's strtod takes
  // whole, without signs, exponents or hexadecimal forms.
  size_t i = 0;
  long tenths = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 4) {
    tenths = tenths * 10 + (text[i] - '0') * 10;
    ++i;
  }
  if (i == 0) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fraction = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - fraction < 4) {
      if (i == fraction) {
        tenths += text[i] - '0';
      }
      ++i;
    }
    if (i == fraction) {
      return false;
    }
  }
  return i == text.size() && tenths <= 255;
}

}  // namespace icdclient
