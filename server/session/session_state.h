// The state of one debug session: plain process-wide data of the main thread.
// (stopRequested lives with the IDE link, which the receive thread shares.)
#pragma once

#include <cstddef>

#include "server/debuginfo/debug_tables.h"

namespace icdserver {

/// Kinds of the last resume of the target; one value at a time.
enum StopReason : int {
  STOP_NONE = 0,
  STOP_RUN = 1,
  STOP_HALT = 2,
  STOP_RUN_FROM_BREAKPOINT = 4,
  STOP_RESET = 32,
  STOP_STEP_OVER = 64,
  STOP_STEP_INTO = 128,
  STOP_STEP_OUT = 256,
};
/// The bits of stopReason that a stop report answers.
constexpr int REPORTABLE_STOPS = 0x1E7;

/// Set by the resuming handlers just after they resume the target; cleared by the stop report.
extern int stopReason;
/// Program word address of the one user breakpoint; 0 means none.
extern int breakpointAddress;
/// 0, 1 or 2: which flushes a stop report and a RAM listing make.
extern int refreshMode;
/// Set by a start command with a second field: stop reports do not flush and
/// every RAM listing flushes everything.
extern int fullRefreshPending;
/// Where the target stopped, as of the last stop report. Null before the first
/// report, and after a stop at an address that has no line.
extern const line_record* currentLine;

/// Where settleHalt last told of library code that never returns, until the
/// stop report that follows is sent; -1 for none. A halt or step settles the
/// target, and then its stop report does again: the message comes once.
extern int endlessLibraryShown;

/// Shared buffer in which the stop report and the listings compose their texts.
constexpr size_t REPLY_BUFFER_SIZE = 131072;
extern char replyBuffer[REPLY_BUFFER_SIZE];

/// Puts every field above back to its start value (tests).
void resetSessionState();

}  // namespace icdserver
