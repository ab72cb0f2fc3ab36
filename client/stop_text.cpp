/*
 * Turns stops, breakpoints, places and supply voltages into the short English lines both front
 * ends print. describeStop takes its reason words from the stop's cause and uses the server's
 * reason through stopReasonWords only for StopCause::Other. It builds the "stopped at" line from
 * position and hexNumber, and for a set breakpoint it first adds a line on where the breakpoint
 * was and how the ICD stops there. describePlace asks the program model for the instruction at the
 * PC, and no state is kept between calls.
 */
#include "client/stop_text.h"

#include <cstdio>

namespace icdclient {

std::string hexNumber(uint32_t value, int digits) {
  char text[16];
  // "%0*x" takes its width from digits, so 0x16 with 4 gives "0x0016" while wider values are never
  // cut; the buffer holds the prefix and terminator with widths up to 13.
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

const char* stopReasonWords(Reason reason) {
  switch (reason) {
    case Reason::Breakpoint:
      return "breakpoint";
    case Reason::Client:
      return "halted";
    case Reason::Reset:
      return "reset";
    case Reason::StepInto:
      return "step";
    case Reason::StepOver:
      return "next";
    case Reason::StepOut:
      return "finish";
    // Any reason not listed reads as "?".
    default:
      return "?";
  }
}

std::string position(const std::string& file, long line) {
  // The line is narrowed to int for SourceLine, and positionText gives the "FILE:LINE" form.
  return positionText(SourceLine{file, static_cast<int>(line)});
}

std::string describeSupply(double volts) {
  char text[32];
  // One decimal place, so 4.96 prints as "supply 5.0 V".
  std::snprintf(text, sizeof text, "supply %.1f V", volts);
  return text;
}

std::string describePlace(const SourceLine& where, std::optional<uint32_t> pc, const ProgramModel* model) {
  std::string text = position(where.file, where.line);
  if (pc) {
    text += ", pc " + hexNumber(*pc, 4);
    if (model != nullptr) {
      // An empty instruction text from the model leaves the line ending at the PC.
      if (const std::string instruction = model->instructionAt(*pc); !instruction.empty()) {
        text += ": " + instruction;
      }
    }
  }
  return text;
}

std::string describeBreakpoint(const Breakpoint& breakpoint) {
  // A breakpoint with a source file is shown by its position, otherwise by its address in four hex
  // digits.
  if (!breakpoint.line.file.empty()) {
    return position(breakpoint.line.file, breakpoint.line.line);
  }
  return hexNumber(breakpoint.address, 4);
}

std::vector<std::string> describeStop(const Stop& stop) {
  std::vector<std::string> lines;
  const char* why = stopReasonWords(stop.event.reason);
  // The cause decides the words; only Other keeps the server's reason looked up above.
  switch (stop.cause) {
    case StopCause::Breakpoint:
      why = "breakpoint";
      // The extra line appears only for a breakpoint marked set. An address breakpoint and an
      // inexact line breakpoint each add how the ICD overshoots, and an exact line breakpoint adds
      // nothing.
      if (stop.breakpoint.set) {
        const std::string where = describeBreakpoint(stop.breakpoint);
        lines.push_back("breakpoint at " + where + " hit" +
                        (stop.breakpoint.line.file.empty() ? "; the ICD stops after the instruction there"
                         : stop.breakpoint.exact           ? ""
                                                           : "; the ICD stops after the line's first instruction"));
      }
      break;
    case StopCause::ResetVector:
      why = "reset vector; the ICD's break cell is 0";
      break;
    case StopCause::Halted:
      why = "halted";
      break;
    case StopCause::Reset:
      why = "reset";
      break;
    case StopCause::Step:
      why = "step";
      break;
    case StopCause::Next:
      why = "next";
      break;
    case StopCause::StepInstruction:
      why = "stepi";
      break;
    case StopCause::NextInstruction:
      why = "nexti";
      break;
    case StopCause::Finish:
      why = "finish";
      break;
    case StopCause::Other:
      break;
  }
  // Always the last line; the PC part appears only when the PC is known, and the instruction only
  // when its text is not empty.
  std::string line = "stopped at " + position(stop.event.file, stop.event.line) + " (" + why + ")";
  if (stop.pc) {
    line += ", pc " + hexNumber(*stop.pc, 4);
    if (!stop.instruction.empty()) {
      line += ": " + stop.instruction;
    }
  }
  lines.push_back(line);
  return lines;
}

}  // namespace icdclient
