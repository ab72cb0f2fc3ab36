/*
 * Turns parsed events, memory cells, registers and watched variables into the lines icdclient
 * prints. Each function formats values it is given and calls no server; text the server supplied,
 * such as file and variable names or an unknown event's raw text, goes through printable() or
 * excerpt(), so its control bytes appear escaped.
 */
#include "client/cli/format.h"

#include <cstdio>

namespace icdclient {

std::string describeEvent(const Event& event) {
  switch (event.kind) {
    case EventKind::Started:
      return "debug server ready";
    case EventKind::Running:
      // A Running event names a step reason; any other reason, such as a client run, is plain
      // "running".
      switch (event.reason) {
        case Reason::StepInto:
          return "stepping into";
        case Reason::StepOver:
          return "stepping over";
        case Reason::StepOut:
          return "stepping out";
        default:
          return "running";
      }
    case EventKind::Stopped:
      return "stopped at " + position(event.file, event.line) + " (" + stopReasonWords(event.reason) + ")";
    case EventKind::Ended:
      return event.reason == Reason::Unexpected ? "the debug server ended the session after an error"
                                                : "session ended";
    case EventKind::Closed:
      return "the debug server closed the connection";
    case EventKind::Unknown:
      break;
  }
  // Unknown events leave the switch and show their raw text, escaped by excerpt().
  return "unrecognised event: '" + excerpt(event.raw) + "'";
}

std::vector<std::string> memoryTable(const std::vector<MemoryCell>& cells, size_t perRow, int addressDigits,
                                     int valueDigits) {
  std::vector<std::string> rows;
  std::string row;
  size_t inRow = 0;
  uint32_t nextAddress = 0;
  for (const MemoryCell& cell : cells) {
    // A row closes when it is full or when the next address does not follow the previous one. With
    // perRow 3 and cells at 0x7e..0x81, the first three form one row and 0x81 starts another; a
    // cell at 0x180 then starts a third.
    if (inRow == perRow || (inRow > 0 && cell.address != nextAddress)) {
      rows.push_back(std::move(row));
      row.clear();
      inRow = 0;
    }
    if (inRow == 0) {
      row = hexNumber(cell.address, addressDigits) + ":";
    }
    // Two spaces follow the address's colon, one space separates the values.
    row += inRow == 0 ? "  " : " ";
    row += hexNumber(cell.value, valueDigits);
    ++inRow;
    nextAddress = cell.address + 1;
  }
  // The last row is pushed here whether full or not; no cells give no rows.
  if (inRow > 0) {
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> registerTable(const Registers& regs) {
  std::vector<std::string> lines;
  auto add = [&](const std::string& name, uint32_t value, int digits) {
    char text[64];
    // Name padded to 4 columns, hexadecimal to 8, then decimal: pc 0x1a4 becomes "pc   0x01a4
    // 420".
    std::snprintf(text, sizeof text, "%-4s %-8s %u", name.c_str(), hexNumber(value, digits).c_str(), value);
    lines.emplace_back(text);
  };
  add("pc", regs.pc, 4);
  // Without the full set only pc is listed; full adds r0..r7, psw and pch, 11 lines in all.
  if (regs.full) {
    for (size_t i = 0; i < regs.r.size(); ++i) {
      add("r" + std::to_string(i), regs.r[i], 2);
    }
    add("psw", regs.psw, 2);
    add("pch", regs.pch, 2);
  }
  return lines;
}

std::string describeVariable(const WatchedVariable& variable) {
  char text[64];
  // The signed decimal value is followed by its low byte in hexadecimal only: 300 shows as "300
  // (0x2c)".
  std::snprintf(text, sizeof text, " = %d (0x%02x) at %s", variable.value, static_cast<uint32_t>(variable.value) & 0xFF,
                hexNumber(variable.address, 4).c_str());
  return printable(variable.name) + text;
}

}  // namespace icdclient
