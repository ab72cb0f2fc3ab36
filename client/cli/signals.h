// Ctrl-C and the signals that end icdclient, turned into bytes on a pipe so
// that every wait can watch for them beside its sockets (signals_posix.cpp).
#pragma once

#include "client/net.h"

namespace icdclient::signals {

enum class Signal {
  None,
  Interrupt,  ///< SIGINT (Ctrl-C)
  Terminate,  ///< SIGTERM or SIGHUP: end, cleaning up
};

/// Catches SIGINT, SIGTERM and SIGHUP from now on and ignores SIGPIPE.
bool install();
/// Readable while a caught signal waits to be taken.
net::Handle handle();
/// The oldest caught signal, taken; None when there is none.
Signal take();

}  // namespace icdclient::signals
