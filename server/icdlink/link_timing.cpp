/*
 * Sends each link pause to linkTiming.pause when a test has set it, and otherwise sleeps the
 * calling thread.
 */
#include "server/icdlink/link_timing.h"

#include <chrono>
#include <thread>

namespace icdserver {

LinkTiming linkTiming;

void linkPause(int ms) {
  if (linkTiming.pause != nullptr) {
    linkTiming.pause(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace icdserver
