// What a command handler of a later station does until it is built: it tells
// the console and answers "ng\n". Remove with the last stub.
#pragma once

#include <cstdio>

#include "server/idelink/ide_link.h"
#include "server/session/reporting.h"

namespace icdserver {

inline int replyNotAvailable(const char* command) {
  consoleMessage(stdout, "The %s command is not available in this build.\n", command);
  sendText(REQUEST_CHANNEL, "ng\n");
  return -1;
}

/// For the steps, whose "ok\n" the main loop has already sent: no second reply.
inline int noteNotAvailable(const char* command) {
  consoleMessage(stdout, "The %s command is not available in this build.\n", command);
  return -1;
}

}  // namespace icdserver
