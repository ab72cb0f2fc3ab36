// The abort check: lets a waiting command give way to a halt or stop request.
#include "server/icdlink/abandon.h"
#include "server/icdlink/icd_operations.h"
#include "server/idelink/ide_link.h"

namespace icdserver {

void IcdPollBreak() {
  // Once the session is ending nothing can arrive to end the wait, so the
  // command is abandoned and the main loop finishes.
  if (stopRequested) {
    throw CommandAbandoned{};
  }
  // The whole queue counts, not only its oldest request: a query the IDE sent
  // before its halt (a hover, a register view) must not hide the halt. The
  // main loop then runs the queued requests in their order, the halt among
  // them. Only the first four characters count: "stopx" abandons too.
  if (haltOrStopQueued(REQUEST_CHANNEL)) {
    throw CommandAbandoned{};
  }
}

}  // namespace icdserver
