// The IDE's side of icdserver's text protocol: the commands, the words this
// client sends for them, and the command lines it composes.
//
// The server identifies a command only by the sum of the character codes of
// its word's letters, so any lower-case word with the right sum selects the
// command. The words below are this client's choice (docs/icdclient.md).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace icdclient {

/// Sum of the character codes of the leading run of 'a'..'z' in text, as the
/// server computes a command word's sum (a text that starts otherwise sums to 0).
constexpr int letterSum(std::string_view text) {
  int sum = 0;
  for (char c : text) {
    if (c < 'a' || c > 'z') {
      break;
    }
    sum += c;
  }
  return sum;
}

/// The commands, in the server's dispatch order.
enum class Command {
  SetBreakpointAtLine,     ///< fields: file, line
  ClearBreakpoint,
  Halt,
  RamListing,
  ReadDataRange,           ///< fields: address, count
  RamListingCached,        ///< the listing without reading the target; leaves refresh mode 0
  CurrentPosition,
  CurrentFile,
  ReadEeprom,              ///< fields: address, count (16-bit words, 4 digits)
  ReadDataEeprom,          ///< fields: address, count (the same words, 2 digits)
  CoreRegisters,
  SetVoltage,              ///< field: volts
  Reset,
  Run,
  WriteDataByte,           ///< fields: address, value
  NoOperation,
  Start,                   ///< fields: volts [, anything numeric: full refresh]
  StepInto,
  StepOut,
  StepOver,
  Stop,
  WatchVariable,           ///< field: name
  RefreshMode1,
  RefreshMode2,
  SetBreakpointAtAddress,  ///< field: word address in decimal
  ProgramCounter,
  WriteCoreRegister,       ///< fields: register number, value
};
constexpr int kCommandCount = 27;

/// What the server answers a command with on the request channel.
enum class ReplyKind {
  OkOrNg,     ///< "ok\n" or "ng\n"
  Ram,        ///< "RAM$0x..|0x..$...\n"
  Eeprom,     ///< "EEPROM$ADR|WORD$...\n"
  DataEeprom, ///< "DEE$ADR|WORD$...\n"
  Registers,  ///< "regs$PC|....$R0|..$...$PSW|..$PCH|..\n"
  Pc,         ///< "regs$PC|....\n"
  Variable,   ///< "G${NAME| |0x..|dec}\n" or "novariable\n"
  Position,   ///< "FILE$l_LINE$\n"
  File,       ///< "FILE$\n"
};

struct CommandInfo {
  Command command;
  const char* word;   ///< the word this client sends
  int sum;            ///< the letter sum the server looks for
  int minFields;
  int maxFields;
  ReplyKind reply;
  bool resumes;       ///< the server reports a stop ("suspended$...") afterwards
  const char* what;   ///< a few words for people
};

/// The row of a command.
const CommandInfo& commandInfo(Command command);
/// All rows, in dispatch order.
const CommandInfo* commandTable();

/// The command whose sum this is, if any.
std::optional<Command> commandBySum(int sum);

/// Longest field this client puts into a command line.
constexpr size_t kMaxFieldLength = 256;

/// True when text can travel as one field: not empty, at most kMaxFieldLength
/// bytes, and free of the separators '$', CR, LF and of zero bytes (which
/// would split it or end the command early).
bool validField(std::string_view text);

/// The command line: the word, "$" and each field, and a line end. Fails
/// (none, with why in error) for a field count outside the command's range or
/// an invalid field.
std::optional<std::string> composeCommand(Command command, const std::vector<std::string>& fields,
                                          std::string* error = nullptr);

}  // namespace icdclient
