// Windows Sockets 2.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/client_socket.h"

namespace icdserver::testing::sock {

namespace {

SOCKET sock(Handle socket) { return static_cast<SOCKET>(socket); }

// send and recv take an int length, so a larger size is capped at 0x7FFFFFFF; the call then moves
// fewer bytes and returns the count it did.
int clampLength(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size); }

// WSAStartup runs once, on the first openStream, through the one-time initialisation of a
// function-local static. Its result is kept, so a failure makes every later openStream return
// NONE.
bool ready() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// WSAPoll returns the number of ready sockets, 0 on timeout and SOCKET_ERROR on failure, so only a
// positive count gives true.
bool waitFor(Handle socket, SHORT events, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = sock(socket);
  p.events = events;
  return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

}  // namespace

Handle openStream() {
  if (!ready()) {
    return NONE;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? NONE : static_cast<Handle>(s);
}

bool bindLoopback(Handle socket, int port) {
  // Exclusive, so that a port some other socket holds counts as taken.
  BOOL on = TRUE;
  ::setsockopt(sock(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return ::bind(sock(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool connectTo(Handle socket, const char* host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  return ::inet_pton(AF_INET, host, &address.sin_addr) == 1 &&
         ::connect(sock(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void setReceiveBuffer(Handle socket, int bytes) {
  ::setsockopt(sock(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

bool waitReadable(Handle socket, int timeoutMs) { return waitFor(socket, POLLRDNORM, timeoutMs); }

// Windows sockets raise no signal on a broken connection, so no flag is needed where POSIX passes
// MSG_NOSIGNAL.
long sendSome(Handle socket, const char* data, size_t size) {
  const int n = ::send(sock(socket), data, clampLength(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool waitWritable(Handle socket, int timeoutMs) { return waitFor(socket, POLLWRNORM, timeoutMs); }

long sendNow(Handle socket, const char* data, size_t size) {
  // Non-blocking for this one send only: the other calls here block.
  u_long on = 1;
  u_long off = 0;
  ::ioctlsocket(sock(socket), FIONBIO, &on);
  const int n = ::send(sock(socket), data, clampLength(size), 0);
  // The error is read before the second ioctlsocket call, which could replace the value
  // WSAGetLastError returns.
  const int error = n == SOCKET_ERROR ? ::WSAGetLastError() : 0;
  ::ioctlsocket(sock(socket), FIONBIO, &off);
  if (n == SOCKET_ERROR) {
    // WSAEWOULDBLOCK means the connection takes nothing now: 0, as the POSIX version gives for
    // EAGAIN.
    return error == WSAEWOULDBLOCK ? 0 : -1;
  }
  return n;
}

long receiveSome(Handle socket, char* buffer, size_t size) {
  // recv gives 0 on an orderly close and SOCKET_ERROR on failure, matching the header's 0 and -1.
  const int n = ::recv(sock(socket), buffer, clampLength(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void closeSocket(Handle socket) { ::closesocket(sock(socket)); }

}  // namespace icdserver::testing::sock
