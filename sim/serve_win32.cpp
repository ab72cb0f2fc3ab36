// The stop signals of icdsim on Windows: Ctrl-C, Ctrl-Break and the end of
// the console wake the line loop through a socket it waits on.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "sim/serve.h"

namespace icdsim {

namespace {

m16net::Waker stopWaker;

BOOL WINAPI onConsoleEvent(DWORD) {
  stopWaker.signal();
  return TRUE;
}

}  // namespace

bool catchStopSignals(std::string& error) {
  if (!stopWaker.open()) {
    error = "cannot make the stop signal's socket: " + m16net::errorText(m16net::lastError());
    return false;
  }
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  return true;
}

m16net::Handle stopHandle() { return stopWaker.handle(); }

ServeEnd serveLine(PseudoTerminal&, IcdDevice&, bool, Trace&, std::string& error) {
  error = "Windows has no pseudo-terminals (use --listen)";
  return ServeEnd::Failed;
}

}  // namespace icdsim
