// TCP streams for the client: the socket layer every program shares
// (common/net.h), under the names the client uses.
#pragma once

#include <cstddef>

#include "common/net.h"

namespace icdclient::net {

using m16net::freeLoopbackPort;
using m16net::Handle;
using m16net::kInvalid;
using m16net::kTimedOut;
using m16net::loopbackPortIsFree;
using m16net::TcpStream;
using m16net::Waker;

/// Waits until one of count handles is readable (or closed), at most
/// timeoutMs (negative: no limit). Returns the index of the first readable
/// one, or -1.
int waitReadable(const Handle* handles, size_t count, int timeoutMs);

}  // namespace icdclient::net
