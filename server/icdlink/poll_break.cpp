// The abort check: lets a waiting command give way to a halt or stop request.
#include <string>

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
  std::string oldest;
  peekChunk(REQUEST_CHANNEL, oldest);
  // Only the first four characters count: "stopx" abandons too.
  if (oldest.compare(0, 4, "halt") == 0 || oldest.compare(0, 4, "stop") == 0) {
    throw CommandAbandoned{};
  }
}

}  // namespace icdserver
