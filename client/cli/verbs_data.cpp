// The verbs of the target's memory, registers, variables and supply.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "client/cli/format.h"
#include "client/cli/verb_helpers.h"

namespace icdclient {

namespace {

using verbs::plain;
using verbs::showOk;
using verbs::showTable;
using verbs::usage;

// ADDR COUNT, both within the data address space, COUNT at most 4096.
template <Command C>
bool range(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  long address, count;
  if (args.size() != 2 || !parseNumber(args[0], 0, 0xFFFF, address) || !parseNumber(args[1], 1, 4096, count)) {
    error = "takes ADDR (0..0xffff) and COUNT (1..4096)";
    return false;
  }
  // The end is exclusive: ADDR 0xFFFF with COUNT 1 reaches 0x10000 and passes, while ADDR 0xFFF0
  // with COUNT 17 fails.
  if (address + count > 0x10000) {
    error = "the range runs past address 0xffff";
    return false;
  }
  request.command = C;
  // The fields are sent as decimal text whatever the user typed, so "0x10" goes out as "16".
  request.fields = {std::to_string(address), std::to_string(count)};
  return true;
}

bool buildVdd(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() != 1 || !parseVolts(args[0])) {
    // parseVolts only checks the text, so it is sent unchanged as the field, and showVdd later
    // reads the same text back with strtod.
    return usage("vdd VOLTS  (0 to 25.5)", error);
  }
  request.command = Command::SetVoltage;
  request.fields = args;
  return true;
}

bool buildRam(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "cached")) {
    return usage("ram [cached]", error);
  }
  // Only the word "cached" selects the other listing command; any other single word, or more than
  // one word, is a usage error.
  request.command = args.empty() ? Command::RamListing : Command::RamListingCached;
  return true;
}

// set ADDR VALUE: one data byte; set var NAME = VALUE (and set NAME = VALUE):
// a typed value.
bool setCommand(const std::vector<std::string>& args, Session& session, std::string& error) {
  long address, value;
  // Two numbers that fit a data address and a byte take the byte-write path; anything else falls
  // through to the variable forms below.
  if (args.size() == 2 && parseNumber(args[0], 0, 0xFFFF, address) && parseNumber(args[1], 0, 255, value)) {
    const CallResult r = session.call(Command::WriteDataByte, {std::to_string(address), std::to_string(value)});
    session.control().forgetPc();  // data address 0x02 is the program counter's low byte
    // The PC is forgotten before the outcome is checked, so even a refused or failed write leaves
    // it to be read again.
    if (!r.ok || !std::get<bool>(r.value)) {
      // When r.ok is false the call itself failed and carries its own error; when r.ok is true
      // with a false value, the server answered ng.
      error = "set: " + (r.ok ? std::string("the server refused the command (ng)") : r.error);
      return false;
    }
    char text[48];
    std::snprintf(text, sizeof text, "0x%04lx set to 0x%02lx", address, value);
    session.out().line(text);
    return true;
  }
  // An '=' in any word, as in "set x=3" or "set x = 3", selects the variable form even without
  // "var".
  if (!args.empty() && (args[0] == "var" || args[0] == "variable" ||
                        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find('=') != std::string::npos; }))) {
    return setVariableCommand(args, session, error);
  }
  return usage("set ADDR VALUE  (ADDR 0..0xffff, VALUE 0..255), or set var NAME = VALUE", error);
}

bool buildSetReg(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  long number, value;
  // For example, "setreg 3 0x10" sends the fields "3" and "16".
  if (args.size() != 2 || !parseNumber(args[0], 0, 7, number) || !parseNumber(args[1], 0, 255, value)) {
    return usage("setreg N VALUE  (N 0..7 for R0..R7, VALUE 0..255)", error);
  }
  request.command = Command::WriteCoreRegister;
  request.fields = {std::to_string(number), std::to_string(value)};
  return true;
}

bool buildRefresh(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  // Only the exact words 0, 1 and 2 are taken, so "0x1" or "01" is a usage error.
  if (args.size() != 1 || (args[0] != "0" && args[0] != "1" && args[0] != "2")) {
    return usage("refresh 0|1|2", error);
  }
  // Mode 0 has no command of its own: the cached listing leaves the server in it.
  request.command = args[0] == "0"   ? Command::RamListingCached
                    : args[0] == "1" ? Command::RefreshMode1
                                     : Command::RefreshMode2;
  return true;
}

// The one-line confirmations of the commands that change something
// (their form: docs/icdclient.md, the table of confirmations).
bool showSetReg(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  // A false reply means the write was not taken; the message names the register from the request's
  // first field.
  if (!std::get<bool>(reply)) {
    error = "the ICD did not take the write of R" + request.fields[0] + " (the server keeps the value it was sent)";
    return false;
  }
  char text[32];
  // fields[1] is the decimal text that buildSetReg wrote, so stol reads it back directly; fields
  // "3" and "16" print "R3 set to 0x10".
  std::snprintf(text, sizeof text, "R%s set to 0x%02lx", request.fields[0].c_str(), std::stol(request.fields[1]));
  session.out().line(text);
  return true;
}

bool showVdd(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  if (!showOk(request, reply, session, error)) {
    return false;
  }
  char text[32];
  // For example, "3.3" prints "supply set to 3.3 V", and "12.34" is shown rounded as 12.3.
  std::snprintf(text, sizeof text, "supply set to %.1f V", std::strtod(request.fields[0].c_str(), nullptr));
  session.out().line(text);
  return true;
}

bool showBytes(const Request&, const ReplyValue& reply, Session& session, std::string&) {
  return showTable(memoryTable(std::get<std::vector<MemoryCell>>(reply), 16, 4, 2), session);
}

bool showRefresh(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  // Mode 0 sent the cached RAM listing, whose reply the "ram" verb reads as memory cells rather
  // than a bool, so the message is printed without showOk.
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

}  // namespace

// Every row here has flags 0, so none of these verbs may run before the session is started and
// none is refused while the target runs. "set" has only a local function because it may send
// either a byte write or a variable assignment.
std::vector<Verb> dataVerbs() {
  return {
      {"info registers", "registers regs", "info registers", "the core registers (PC, R0..R7, PSW, PCH)", 0,
       plain<Command::CoreRegisters>, showRegisters, nullptr},
      {"ram", "", "ram [cached]", "the whole data memory ('cached': as last read, and refresh mode 0 after)", 0,
       buildRam, showBytes, nullptr},
      {"ee", "", "ee ADDR COUNT", "COUNT EEPROM words from ADDR", 0, range<Command::ReadEeprom>, showWords,
       nullptr},
      {"dee", "", "dee ADDR COUNT", "COUNT data EEPROM words from ADDR, shown with two digits", 0,
       range<Command::ReadDataEeprom>, showNarrowWords, nullptr},
      {"set", "", "set ADDR VALUE | set var NAME = VALUE",
       "write VALUE (0..255) to data address ADDR, or a typed value to a variable, element or member", 0, nullptr,
       nullptr, setCommand},
      {"setreg", "", "setreg N VALUE", "write VALUE (0..255) to core register RN (0..7)", 0, buildSetReg,
       showSetReg, nullptr},
      {"vdd", "", "vdd VOLTS", "set the target's supply voltage", 0, buildVdd, showVdd, nullptr},
      {"refresh", "", "refresh 0|1|2", "what stops and RAM listings read from the target", 0, buildRefresh,
       showRefresh, nullptr},
      {"ping", "nop", "ping", "ask the server for an answer (it does nothing)", 0, plain<Command::NoOperation>,
       showOk, nullptr},
  };
}

}  // namespace icdclient
