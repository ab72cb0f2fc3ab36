// Execution control: the handlers of the commands that move the target.
// Each resuming handler stores the kind of the resume in stopReason; the main
// loop's stop report answers it once the target is found halted.
#include "server/session/execution_commands.h"

#include <cstdio>

#include "objlib/instruction_classes.h"
#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/command_fields.h"
#include "server/session/console_texts.h"
#include "server/session/protocol.h"
#include "server/session/reporting.h"
#include "server/session/session_state.h"
#include "server/session/stepping.h"

namespace icdserver {

namespace {

constexpr const char* STEP_IRREGULAR = "Step but an exception,Message: %#0.4x-%0#.4x.\n";

/// One instruction from p0, with the irregular-successor message.
void stepFrom(int p0) {
  IcdStep();
  const int p1 = IcdGetPC();
  if (flowCheck(p0, p1) == 1) {
    reportAddresses(STEP_IRREGULAR, p0, p1);
  }
}

/// breakpointAddress 0 means no breakpoint: a stop at address 0 (where a
/// reset leaves the target) is no breakpoint to resume from.
bool atBreakpoint(int address) { return breakpointAddress != 0 && address == breakpointAddress; }

}  // namespace

int setBreakpointAtLine(const std::string& arguments) {
  requireFields(arguments, 2);
  const int32_t address = address_of_line(tokenField(0).c_str(), numberField(1));
  if (address == -1) {
    sendText(REQUEST_CHANNEL, "ng\n");
    return -1;
  }
  breakpointAddress = address;
  sendText(REQUEST_CHANNEL, "ok\n");
  return 0;
}

int clearBreakpoint(const std::string&) {
  breakpointAddress = 0;
  sendText(REQUEST_CHANNEL, "ok\n");
  return 0;
}

int haltTarget(const std::string&) {
  if (IcdHalt() != 0) {
    fatalError("Halt but find an error!\n");
  }
  settleHalt();
  stopReason = STOP_HALT;
  sendText(REQUEST_CHANNEL, "ok\n");
  return 0;
}

int resetTarget(const std::string&) {
  if (IcdReset() != 0) {
    fatalError("Reset Target Failed!\n");
  }
  // The stop report, not the reset, carries the target into user code.
  sendText(REQUEST_CHANNEL, "ok\n");
  stopReason = STOP_RESET;
  return 0;
}

int runTarget(const std::string&) {
  waitHalted(HALT_QUERIES);
  IcdRun();  // arms breakpointAddress (0 included) and resumes
  sendText(REQUEST_CHANNEL, "ok\n");
  stopReason = STOP_RUN;
  return 0;
}

int stepInto(const std::string&) {
  waitHalted(HALT_QUERIES);
  stepFrom(IcdGetPC());
  settleHalt();
  stopReason = STOP_STEP_INTO;
  return 0;
}

int stepOver(const std::string&) {
  waitHalted(HALT_QUERIES);
  const int p0 = IcdGetPC();
  const uint32_t w = code_word_at(p0);
  if (atBreakpoint(p0)) {
    IcdRun();  // resumes with the user breakpoint armed
    stopReason = STOP_RUN_FROM_BREAKPOINT;
    return 0;
  }
  switch (m16::isa::flow_class_of(w)) {
    case m16::isa::flow_class::page_select:
      savedPage = m16::isa::page_of(w);
      stepFrom(p0);
      break;
    case m16::isa::flow_class::call:
      if (IcdRunTo(p0 + 1) != 0) {
        reportAddresses("Go over function Failed,Message: %#0.4x-%0#.4x.\n", p0, p0 + 1);
      }
      // The interrupted-call report: the call and the word right behind it
      // are judged as a flow, which fails for every call whose target is
      // neither that word nor in the reserved area.
      if (flowCheck(p0, p0 + 1) == 1) {
        reportAddresses("Go over function but paused by interrupt: %#0.4x-%0#.4x.\n", p0, IcdGetPC());
      }
      break;
    default: stepFrom(p0); break;
  }
  stopReason = STOP_STEP_OVER;
  return 0;
}

int stepOut(const std::string&) {
  waitHalted(HALT_QUERIES);
  const int p0 = IcdGetPC();
  int r = 0;
  const int end = walkToReturn(p0, r);
  if (end == WALK_RETURN) {
    if (IcdRunTo(r) != 0) {
      reportAddresses("Run but find an exception: %#0.4x-%0#.4x" FULL_STOP "\n", p0, p0);
    }
  } else if (end == WALK_BREAKPOINT) {
    reportAddresses("Break Point or Paused By spring(low clk signal):%04x-%04x\n", p0, r);
    IcdRunTo(r);
    const int p1 = IcdGetPC();
    if (flowCheck(r, p1) == 1) {
      reportAddresses("find bread point,run to break point but find an exception: %#0.4x-%0#.4x" FULL_STOP "\n", r, p1);
    }
  } else {
    // An endless loop lies ahead (a main loop, a routine that spins): no run
    // would end. The target stays where it stands, and the stop report says
    // where that is.
    reportAddresses("Step out: no return ahead of 0x%04x (the code goes round at 0x%04x); the target stops where it "
                    "stands.\n",
                    p0, r);
  }
  stopReason = STOP_STEP_OUT;
  return 0;
}

}  // namespace icdserver
