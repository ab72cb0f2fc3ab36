// The few socket calls of the IDE's side in tests (client_socket_posix.cpp,
// client_socket_win32.cpp), apart from the server's own socket layer so that
// a fault there cannot hide in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace icdserver::testing::sock {

/// A TCP socket of the platform, widened to an integer; NONE when there is none.
using Handle = std::intptr_t;
constexpr Handle NONE = -1;

/// A new IPv4 TCP socket (the sockets layer is made ready on first use), or NONE.
Handle openStream();
/// Binds to 127.0.0.1:port; false when the port is taken.
bool bindLoopback(Handle socket, int port);
/// Connects to the IPv4 address host (dotted form) and port, blocking.
bool connectTo(Handle socket, const char* host, int port);
/// Asks for a receive buffer of bytes bytes.
void setReceiveBuffer(Handle socket, int bytes);
/// True when data or the peer's end can be received within timeoutMs.
bool waitReadable(Handle socket, int timeoutMs);
/// Blocking send of up to size bytes: the number sent, or -1 when the
/// connection is broken. Never raises a signal.
long sendSome(Handle socket, const char* data, size_t size);
/// True when a send can take bytes within timeoutMs.
bool waitWritable(Handle socket, int timeoutMs);
/// Sends what the connection takes now, without waiting: the number sent
/// (> 0), 0 when it is full, -1 when it is broken. Never raises a signal.
long sendNow(Handle socket, const char* data, size_t size);
/// Bytes received (> 0), 0 when the peer closed, -1 on failure.
long receiveSome(Handle socket, char* buffer, size_t size);
void closeSocket(Handle socket);

}  // namespace icdserver::testing::sock
