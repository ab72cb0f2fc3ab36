/*
 * Defines the session's process-wide values with their start values, and resetSessionState, which
 * writes those same start values back and empties the reply buffer's text.
 */
#include "server/session/session_state.h"

namespace icdserver {

int stopReason = STOP_NONE;
int breakpointAddress = 0;
int refreshMode = 0;
int fullRefreshPending = 0;
const line_record* currentLine = nullptr;
int endlessLibraryShown = -1;
char replyBuffer[REPLY_BUFFER_SIZE];

void resetSessionState() {
  stopReason = STOP_NONE;
  breakpointAddress = 0;
  refreshMode = 0;
  fullRefreshPending = 0;
  currentLine = nullptr;
  endlessLibraryShown = -1;
  replyBuffer[0] = '\0';
}

}  // namespace icdserver
