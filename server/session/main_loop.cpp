#include "server/session/main_loop.h"

#include <climits>
#include <cstdio>
#include <string>

#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/abandon.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/console_texts.h"
#include "server/session/execution_commands.h"
#include "server/session/memory_commands.h"
#include "server/session/power_commands.h"
#include "server/session/protocol.h"
#include "server/session/reporting.h"
#include "server/session/session_state.h"
#include "server/session/stepping.h"

namespace icdserver {

namespace {

constexpr const char* UNKNOWN_COMMAND_WARNING =
    "Warning: it is not a valid debug command, please check to the debugger help manuls\n";

struct StopRow {
  int reason;
  const char* event;
  const char* console;
};

// Tested in this order; the first match decides.
constexpr StopRow STOP_ROWS[] = {
    {STOP_RESET, "suspended$reset$%.1lf$%s$%d\n", "Target Reset OK.\n"},
    {STOP_RUN, "suspended$breakpoint$%.1lf$%s$%d\n", "Target Halt By Bread Point or Spring.\n"},
    {STOP_RUN_FROM_BREAKPOINT, "suspended$breakpoint$%.1lf$%s$%d\n", "Target Halt By Bread Point or Spring.\n"},
    {STOP_HALT, "suspended$client$%.1lf$%s$%d\n", "Debug Target Halt.\n"},
    {STOP_STEP_OVER, "suspended$stepover$%.1lf$%s$%d\n", "Step Over Finish.\n"},
    {STOP_STEP_INTO, "suspended$stepinto$%.1lf$%s$%d\n", "Step Into Finsih.\n"},
    {STOP_STEP_OUT, "suspended$stepout$%.1lf$%s$%d\n", "Step Out Finish.\n"},
};

const StopRow* stopRowOf(int reason) {
  for (const StopRow& row : STOP_ROWS) {
    if (row.reason == reason) {
      return &row;
    }
  }
  return nullptr;
}

void reportStop() {
  const int pc = settleHalt();
  currentLine = line_at_address(pc);
  double volts = 0.0;
  if (VddSampling(volts) != 0) {
    fatalError("device ICD VddSampling() error!\n");
  }
  if (!fullRefreshPending) {
    if (refreshMode == 1) {
      FlushUpperRam();
    }
    FlushCoreState();
  }
  // settleHalt returns only where a line record exists; the fallbacks keep a
  // missing record harmless all the same.
  const char* file = currentLine != nullptr && currentLine->file != nullptr ? currentLine->file : "";
  const int line = currentLine != nullptr ? static_cast<int>(currentLine->line) : 0;
  const StopRow* row = stopRowOf(stopReason);
  if (row != nullptr) {
    std::snprintf(replyBuffer, REPLY_BUFFER_SIZE, row->event, volts, file, line);
    if (stopReason == STOP_RUN && flowCheck(breakpointAddress, pc) == 1) {
      reportAddresses("Run Watch Find an Exception %#0.4x-%#0.4x" FULL_STOP "\n", breakpointAddress, pc);
    }
    consoleMessage(stdout, "%s", row->console);
  }
  stopReason &= ~REPORTABLE_STOPS;
  endlessLibraryShown = -1;
  if (row != nullptr) {
    sendText(EVENT_CHANNEL, replyBuffer);
  }
}

/// Index 24: '$' and decimal digits; the number ends at the first non-digit.
void setBreakpointAtAddress(const std::string& arguments) {
  if (arguments.size() < 2 || arguments[0] != '$' || arguments[1] < '0' || arguments[1] > '9') {
    sendText(REQUEST_CHANNEL, "ng\n");
    return;
  }
  long long address = 0;
  for (size_t i = 1; i < arguments.size() && arguments[i] >= '0' && arguments[i] <= '9'; ++i) {
    // Saturates instead of overflowing; no program address comes near.
    address = address * 10 + (arguments[i] - '0');
    if (address > INT_MAX) {
      address = INT_MAX;
    }
  }
  breakpointAddress = static_cast<int>(address);
  sendText(REQUEST_CHANNEL, "ok\n");
}

void runStep(const char* event, const char* console, int (*step)(const std::string&), const std::string& arguments) {
  sendText(REQUEST_CHANNEL, "ok\n");
  sendText(EVENT_CHANNEL, event);
  consoleMessage(stdout, "%s", console);
  step(arguments);
}

/// Keeps refreshMode at 2 for one RAM listing, and puts it back to 0 however
/// the listing ends.
struct RefreshModeTwo {
  RefreshModeTwo() { refreshMode = 2; }
  ~RefreshModeTwo() { refreshMode = 0; }
  RefreshModeTwo(const RefreshModeTwo&) = delete;
  RefreshModeTwo& operator=(const RefreshModeTwo&) = delete;
};

/// Steps 2 to 5 of a pass: takes one chunk and runs its command.
void runNextCommand() {
  std::string chunk;
  if (readChunk(REQUEST_CHANNEL, chunk) <= 0) {
    return;
  }
  const int index = decodeCommand(chunk, argumentText);
  runCommand(index, argumentText);
}

}  // namespace

void runCommand(int index, const std::string& arguments) {
  switch (index) {
    case CMD_SET_BREAKPOINT_AT_LINE: setBreakpointAtLine(arguments); break;
    case CMD_CLEAR_BREAKPOINT: clearBreakpoint(arguments); break;
    case CMD_HALT: haltTarget(arguments); break;
    case CMD_RAM_LISTING: ramListing(arguments); break;
    case CMD_READ_DATA_RANGE: readDataRange(arguments); break;
    case CMD_RAM_LISTING_MODE2: {
      RefreshModeTwo mode;
      ramListing(arguments);
      break;
    }
    case CMD_CURRENT_POSITION: currentPosition(arguments); break;
    case CMD_CURRENT_FILE: currentFile(arguments); break;
    case CMD_READ_EEPROM: readEepromWords(arguments); break;
    case CMD_READ_DATA_EEPROM: readDataEepromWords(arguments); break;
    case CMD_CORE_REGISTERS: coreRegisters(arguments); break;
    case CMD_SET_VOLTAGE: setVoltage(arguments); break;
    case CMD_RESET: resetTarget(arguments); break;
    case CMD_RUN:
      if (runTarget(arguments) == 0) {
        sendText(EVENT_CHANNEL, "run$client\n");
        consoleMessage(stdout, "Target Debug Running...\n");
      }
      break;
    case CMD_WRITE_DATA_BYTE: writeDataByte(arguments); break;
    case CMD_NO_OPERATION: sendText(REQUEST_CHANNEL, "ok\n"); break;
    case CMD_START:
      startTarget(arguments);
      consoleMessage(stdout, "Start Debug Target Success.\n");
      break;
    case CMD_STEP_INTO: runStep("run$stepinto\n", "Step Into...\n", stepInto, arguments); break;
    case CMD_STEP_OUT: runStep("run$stepout\n", "Step Out...\n", stepOut, arguments); break;
    case CMD_STEP_OVER: runStep("run$stepover\n", "Step Over...\n", stepOver, arguments); break;
    case CMD_STOP: stopSession(arguments); break;
    case CMD_WATCH_VARIABLE: watchVariable(arguments); break;
    case CMD_REFRESH_MODE1:
      refreshMode = 1;
      sendText(REQUEST_CHANNEL, "ok\n");
      break;
    case CMD_REFRESH_MODE2:
      refreshMode = 2;
      sendText(REQUEST_CHANNEL, "ok\n");
      break;
    case CMD_SET_BREAKPOINT_AT_ADDRESS: setBreakpointAtAddress(arguments); break;
    case CMD_PROGRAM_COUNTER: programCounter(arguments); break;
    case CMD_WRITE_CORE_REGISTER: writeCoreRegister(arguments); break;
    default: sendText(REQUEST_CHANNEL, UNKNOWN_COMMAND_WARNING); break;
  }
}

void reportStopIfHalted() {
  if (IcdQueryHalted() == 0 && (stopReason & REPORTABLE_STOPS) != 0) {
    reportStop();
  }
}

void mainLoopPass() {
  try {
    reportStopIfHalted();
  } catch (const CommandAbandoned&) {
    // A wait inside the stop report gave way to a halt or stop request; the
    // request is read at the recovery point below.
  }
  for (;;) {
    try {
      // Recovery point: an abandoned command resumes here and the queued
      // requests are read in their order, the halt or stop that caused it
      // among them. Each round takes one request (or finds the link closed),
      // so this ends at the latest with that halt or stop.
      runNextCommand();
      return;
    } catch (const CommandAbandoned&) {
    }
  }
}

void mainLoop() {
  while (!stopRequested) {
    mainLoopPass();
  }
}

}  // namespace icdserver
