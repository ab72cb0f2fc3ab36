// How icdclient shows what the server says: events in words, memory as
// address-and-value tables, registers, variables.
#pragma once

#include <string>
#include <vector>

#include "client/events.h"
#include "client/replies.h"
#include "client/stop_text.h"

namespace icdclient {

/// An event in words: "stopped at main.c:12 (breakpoint)", "running", ...
std::string describeEvent(const Event& event);

/// Memory cells as rows of up to perRow consecutive addresses, each row
/// "ADDRESS:  VALUE VALUE ...": addresses with addressDigits hexadecimal
/// digits, values with at least valueDigits. A gap in the addresses starts a
/// new row.
std::vector<std::string> memoryTable(const std::vector<MemoryCell>& cells, size_t perRow, int addressDigits,
                                     int valueDigits);

/// One line per register: "pc   0x01a4  420", "r0   0x00    0", ...
std::vector<std::string> registerTable(const Registers& regs);

/// "counter = 5 (0x05) at 0x0020"; the name shown as printable() shows it.
std::string describeVariable(const WatchedVariable& variable);

/// "FILE:LINE", the file shown as printable() shows it.
std::string position(const std::string& file, long line);

}  // namespace icdclient
