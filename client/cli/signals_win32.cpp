// Ctrl-C, Ctrl-Break and the end of the console, from the console's handler
// thread to the waits of the main thread, through a socket they watch.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <deque>
#include <mutex>

#include "client/cli/signals.h"

namespace icdclient::signals {

namespace {

net::Waker waker;
std::mutex mutex;
std::deque<Signal> caught;

BOOL WINAPI onConsoleEvent(DWORD event) {
  {
    std::lock_guard lock(mutex);
    if (caught.size() < 64) {
      caught.push_back(event == CTRL_C_EVENT ? Signal::Interrupt : Signal::Terminate);
    }
  }
  waker.signal();
  return TRUE;
}

}  // namespace

bool install() {
  if (waker.handle() == net::kInvalid && !waker.open()) {
    return false;
  }
  return ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

net::Handle handle() { return waker.handle(); }

Signal take() {
  std::lock_guard lock(mutex);
  if (caught.empty()) {
    waker.drain();
    return Signal::None;
  }
  const Signal s = caught.front();
  caught.pop_front();
  if (caught.empty()) {
    waker.drain();
  }
  return s;
}

}  // namespace icdclient::signals
