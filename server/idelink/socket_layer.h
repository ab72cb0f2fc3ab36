// The few socket calls of the IDE link, one implementation per platform
// (socket_layer_posix.cpp, socket_layer_win32.cpp). Everything above this
// header is portable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace icdserver::net {

/// A socket (or, for the wake-up, a pipe end) of the platform, widened to an integer.
using SocketHandle = std::intptr_t;
constexpr SocketHandle INVALID_HANDLE = -1;

/// Results of receiveSome and sendSome besides a byte count.
constexpr long IO_FAILED = -1;       ///< the connection is broken
constexpr long IO_WOULD_BLOCK = -2;  ///< nothing to do now (also after an interrupted call)

/// Prepares the sockets layer once per process; false when it cannot be used.
bool startup();

/// Reads an IPv4 address in dotted form into its network-order value.
bool parseIpv4(const char* text, uint32_t* networkOrder);

/// A non-blocking TCP listener on address:port with a backlog of 1, or
/// INVALID_HANDLE. The port is taken modulo 65536.
SocketHandle openListener(uint32_t networkOrderAddress, int port);

/// Waits until one of count handles is readable (or has an error or hang-up,
/// which a following receive reports) or timeoutMs passes; timeoutMs < 0 waits
/// without limit. Sets readable[i]. Returns the number of ready handles, 0 on
/// time-out, -1 on failure (readable all false).
/// A connection marked in endOnly (may be null) is watched only for its end:
/// data waiting on it does not count, and readable[i] then means that the peer
/// has closed or shut down its sending side, or that the connection broke,
/// even while unread data is still queued before that end.
int waitReadable(const SocketHandle* handles, bool* readable, int count, int timeoutMs,
                 const bool* endOnly = nullptr);

/// Waits until handle can take more data or timeoutMs passes.
bool waitWritable(SocketHandle handle, int timeoutMs);

/// Accepts one pending connection of a listener; INVALID_HANDLE when none.
SocketHandle acceptConnection(SocketHandle listener);

bool setNonBlocking(SocketHandle handle);

/// Bytes received (> 0), 0 when the peer closed, IO_FAILED or IO_WOULD_BLOCK.
long receiveSome(SocketHandle handle, char* buffer, size_t size);

/// Bytes sent (> 0), IO_FAILED or IO_WOULD_BLOCK. Never raises a signal when
/// the peer has gone.
long sendSome(SocketHandle handle, const char* data, size_t size);

void shutdownBoth(SocketHandle handle);
void closeHandle(SocketHandle handle);

/// A wake-up for a thread that waits in waitReadable: readEnd becomes readable
/// after signalWaker until drainWaker consumes the signals.
struct Waker {
  SocketHandle readEnd = INVALID_HANDLE;
  SocketHandle writeEnd = INVALID_HANDLE;
};
bool createWaker(Waker* waker);
void signalWaker(const Waker& waker);
void drainWaker(const Waker& waker);
void closeWaker(Waker* waker);

}  // namespace icdserver::net
