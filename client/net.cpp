/*
 * Turns the shared layer's per-handle ready flags into the index of the first ready handle, or -1
 * after a time-out or failure.
 */
#include "client/net.h"

#include <memory>

namespace icdclient::net {

int waitReadable(const Handle* handles, size_t count, int timeoutMs) {
  const std::unique_ptr<bool[]> ready(new bool[count]);
  if (m16net::waitReadable(handles, ready.get(), count, timeoutMs) <= 0) {
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (ready[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace icdclient::net
