// Ctrl-C and the signals that end icdclient, turned into bytes on a pipe (a
// socket on Windows) so that every wait can watch for them beside its
// sockets (signals_posix.cpp, signals_win32.cpp).
#pragma once

#include "client/net.h"

namespace icdclient::signals {

enum class Signal {
  None,
  Interrupt,  ///< SIGINT (Ctrl-C)
  Terminate,  ///< SIGTERM or SIGHUP (Windows: Ctrl-Break, the console's end): end, cleaning up
};

/// Catches SIGINT, SIGTERM and SIGHUP (the console's events) from now on and
/// ignores SIGPIPE.
bool install();
/// Readable while a caught signal waits to be taken.
net::Handle handle();
/// The oldest caught signal, taken; None when there is none.
Signal take();

}  // namespace icdclient::signals
