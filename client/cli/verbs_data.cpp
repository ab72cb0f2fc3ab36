// The verbs of the target's memory, registers, variables and supply.
#include <cstdio>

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

bool buildVdd(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (args.size() != 1 || !parseVolts(args[0])) {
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

bool showSet(const Request& request, const ReplyValue& reply, Session& session, std::string& error) {
  session.control().forgetPc();  // data address 0x02 is the program counter's low byte
  return showOk(request, reply, session, error);
}

bool showSetReg(const Request& request, const ReplyValue& reply, Session&, std::string& error) {
  if (!std::get<bool>(reply)) {
    error = "the ICD did not take the write of R" + request.fields[0] + " (the server keeps the value it was sent)";
    return false;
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
  const WatchedVariable& v = std::get<WatchedVariable>(reply);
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

bool unwatch(const std::vector<std::string>& args, Session& session, std::string& error) {
  std::vector<std::string>& watches = session.watches();
  if (args.empty()) {
    watches.clear();
    return true;
  }
  for (auto it = watches.begin(); it != watches.end(); ++it) {
    if (args.size() == 1 && *it == args[0]) {
      watches.erase(it);
      return true;
    }
  }
  error = args.size() == 1 ? "'" + args[0] + "' is not watched" : "usage: unwatch [NAME]";
  return false;
}

}  // namespace

std::vector<Verb> dataVerbs() {
  return {
      {"info registers", "registers regs", "info registers", "the core registers (PC, R0..R7, PSW, PCH)", 0,
       plain<Command::CoreRegisters>, showRegisters, nullptr},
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
      {"vdd", "", "vdd VOLTS", "set the target's supply voltage", 0, buildVdd, showOk, nullptr},
      {"refresh", "", "refresh 0|1|2", "what stops and RAM listings read from the target", 0, buildRefresh,
       showRefresh, nullptr},
      {"ping", "nop", "ping", "ask the server for an answer (it does nothing)", 0, plain<Command::NoOperation>,
       showOk, nullptr},
  };
}

}  // namespace icdclient
