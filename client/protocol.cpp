/*
 * Describes the server's command lines: each Command has a row giving its word, a number that must
 * equal letterSum of that word, the least and most fields, the reply kind, a flag and a
 * description. The rows sit in Command order, so commandInfo is a plain index, and a compile-time
 * check rejects any row out of place or with a wrong sum. composeCommand checks the field count
 * and each field, then joins the word and fields with '$' and ends the line with '\n'.
 */
#include "client/protocol.h"

namespace icdclient {

namespace {

// Row i must describe the Command whose value is i, and kCommandCount must match the enumerators;
// tableHolds enforces both the order and each sum.
constexpr CommandInfo kTable[kCommandCount] = {
    {Command::SetBreakpointAtLine, "break", 517, 2, 2, ReplyKind::OkOrNg, false, "set the breakpoint at a line"},
    {Command::ClearBreakpoint, "clear", 519, 0, 0, ReplyKind::OkOrNg, false, "clear the breakpoint"},
    {Command::Halt, "halt", 425, 0, 0, ReplyKind::OkOrNg, true, "halt"},
    {Command::RamListing, "ram", 320, 0, 0, ReplyKind::Ram, false, "list the data memory"},
    {Command::ReadDataRange, "rams", 435, 2, 2, ReplyKind::Ram, false, "read data memory"},
    {Command::RamListingCached, "nopeek", 642, 0, 0, ReplyKind::Ram, false, "list the data memory as last read"},
    {Command::CurrentPosition, "frame", 523, 0, 0, ReplyKind::Position, false, "current position"},
    {Command::CurrentFile, "hifile", 625, 0, 0, ReplyKind::File, false, "current file"},
    {Command::ReadEeprom, "widerom", 759, 2, 2, ReplyKind::Eeprom, false, "read EEPROM words"},
    {Command::ReadDataEeprom, "dataroms", 859, 2, 2, ReplyKind::DataEeprom, false, "read data EEPROM"},
    {Command::CoreRegisters, "registery", 990, 0, 0, ReplyKind::Registers, false, "core registers"},
    {Command::SetVoltage, "setvoltvalue", 1326, 1, 1, ReplyKind::OkOrNg, false, "set the supply voltage"},
    {Command::Reset, "reset", 547, 0, 0, ReplyKind::OkOrNg, true, "reset"},
    {Command::Run, "run", 341, 0, 0, ReplyKind::OkOrNg, true, "run"},
    {Command::WriteDataByte, "setram", 652, 2, 2, ReplyKind::OkOrNg, false, "write a data byte"},
    {Command::NoOperation, "nonoop", 665, 0, 0, ReplyKind::OkOrNg, false, "no operation"},
    {Command::Start, "start", 558, 1, 2, ReplyKind::OkOrNg, false, "start the session"},
    {Command::StepInto, "stepinto", 886, 0, 0, ReplyKind::OkOrNg, true, "step into"},
    {Command::StepOut, "stepout", 788, 0, 0, ReplyKind::OkOrNg, true, "step out"},
    {Command::StepOver, "stepover", 888, 0, 0, ReplyKind::OkOrNg, true, "step over"},
    {Command::Stop, "stop", 454, 0, 0, ReplyKind::OkOrNg, false, "end the session"},
    {Command::WatchVariable, "watch", 535, 1, 1, ReplyKind::Variable, false, "read a variable"},
    {Command::RefreshMode1, "ramsnap", 754, 0, 0, ReplyKind::OkOrNg, false, "refresh mode 1"},
    {Command::RefreshMode2, "noramall", 854, 0, 0, ReplyKind::OkOrNg, false, "refresh mode 2"},
    {Command::SetBreakpointAtAddress, "abreak", 614, 1, 1, ReplyKind::OkOrNg, false, "set the breakpoint at an address"},
    {Command::ProgramCounter, "snapmypc", 875, 0, 0, ReplyKind::Pc, false, "program counter"},
    {Command::WriteCoreRegister, "setregs", 765, 2, 2, ReplyKind::OkOrNg, false, "write a core register"},
};

// Constexpr so the whole table is checked during the build; it fails on a row out of place, a sum
// that differs from letterSum, a character outside 'a' to 'z', or the sum 557.
constexpr bool tableHolds() {
  for (int i = 0; i < kCommandCount; ++i) {
    if (static_cast<int>(kTable[i].command) != i || letterSum(kTable[i].word) != kTable[i].sum) {
      return false;
    }
    // Every word is one run of lower-case letters, and none is the prefix word
    // (sum 557), which would make the server skip ahead to a following word.
    for (const char* c = kTable[i].word; *c != '\0'; ++c) {
      if (*c < 'a' || *c > 'z') {
        return false;
      }
    }
    if (kTable[i].sum == 557) {
      return false;
    }
  }
  return true;
}
// A mismatched row stops the build, not a session.
static_assert(tableHolds(), "every row in its place, every word with its command's letter sum");

}  // namespace

// Indexes the table directly, so it holds only for values below kCommandCount.
const CommandInfo& commandInfo(Command command) { return kTable[static_cast<int>(command)]; }

const CommandInfo* commandTable() { return kTable; }

// A linear scan returning the first row with the sum; nullopt when no row has it.
std::optional<Command> commandBySum(int sum) {
  for (const CommandInfo& row : kTable) {
    if (row.sum == sum) {
      return row.command;
    }
  }
  return std::nullopt;
}

// '$' separates fields and a line end ends the command, so either inside a field would change the
// line the server reads; an empty field or one over kMaxFieldLength is refused too.
bool validField(std::string_view text) {
  if (text.empty() || text.size() > kMaxFieldLength) {
    return false;
  }
  for (char c : text) {
    if (c == '$' || c == '\r' || c == '\n' || c == '\0') {
      return false;
    }
  }
  return true;
}

// SetBreakpointAtLine with "main.c" and "7" gives "break$main.c$7\n"; error may be null when the
// caller wants no text.
std::optional<std::string> composeCommand(Command command, const std::vector<std::string>& fields,
                                          std::string* error) {
  const CommandInfo& row = commandInfo(command);
  const int count = static_cast<int>(fields.size());
  // Two fields for break give "'break' takes 2 field(s), not 1" when one is given; start, taking
  // one or two, gives "'start' takes 1 to 2 field(s), not 0".
  if (count < row.minFields || count > row.maxFields) {
    if (error != nullptr) {
      *error = std::string("'") + row.word + "' takes " + std::to_string(row.minFields) +
               (row.maxFields != row.minFields ? " to " + std::to_string(row.maxFields) : std::string()) +
               " field(s), not " + std::to_string(count);
    }
    return std::nullopt;
  }
  std::string line = row.word;
  for (const std::string& field : fields) {
    if (!validField(field)) {
      if (error != nullptr) {
        *error = "a field must be 1 to " + std::to_string(kMaxFieldLength) +
                 " characters without '$' or line ends: '" + field.substr(0, 40) + "'";
      }
      return std::nullopt;
    }
    line += '$';
    line += field;
  }
  line += '\n';
  return line;
}

}  // namespace icdclient
