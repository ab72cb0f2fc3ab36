// Stops in words, as both front ends show them: the reason, the position,
// the PC and its instruction, and for a breakpoint where it was and how the
// ICD stops there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/events.h"
#include "client/target_control.h"

namespace icdclient {

/// The words for a stop reason of the server: "breakpoint", "halted",
/// "reset", "step", "next", "finish".
const char* stopReasonWords(Reason reason);

/// "0x" and the value in lower-case hexadecimal, at least digits digits.
std::string hexNumber(uint32_t value, int digits);

/// "FILE:LINE".
std::string position(const std::string& file, long line);

/// A stop of a motion: for a breakpoint first where it was and how the ICD
/// stops there, then "stopped at main.c:44 (next), pc 0x0016: MOV R0, 0x23".
std::vector<std::string> describeStop(const Stop& stop);

/// "supply 5.0 V".
std::string describeSupply(double volts);

/// "main.c:44, pc 0x0016: MOV R0, 0x23" (without the PC when it is not known).
std::string describePlace(const SourceLine& where, std::optional<uint32_t> pc, const ProgramModel* model);

/// "main.c:21", or "0x0008" for an address breakpoint.
std::string describeBreakpoint(const Breakpoint& breakpoint);

}  // namespace icdclient
