// BSD sockets.
#include "tests/support/client_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace icdserver::testing::sock {

namespace {

// Handle only widens the descriptor, so narrowing it back is exact for any value openStream
// returned.
int fd(Handle socket) { return static_cast<int>(socket); }

}  // namespace

Handle openStream() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s < 0 ? NONE : s;
}

bool bindLoopback(Handle socket, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return ::bind(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool connectTo(Handle socket, const char* host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  return ::inet_pton(AF_INET, host, &address.sin_addr) == 1 &&
         ::connect(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void setReceiveBuffer(Handle socket, int bytes) {
  ::setsockopt(fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// poll also reports readable when the peer has closed, which the header counts as readable. A
// timeout, or a poll failure, returns false.
bool waitReadable(Handle socket, int timeoutMs) {
  pollfd p{fd(socket), POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

long sendSome(Handle socket, const char* data, size_t size) {
  // MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE, reported as -1, instead of
  // raising SIGPIPE.
  const ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<long>(n);
}

bool waitWritable(Handle socket, int timeoutMs) {
  pollfd p{fd(socket), POLLOUT, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

long sendNow(Handle socket, const char* data, size_t size) {
  // MSG_DONTWAIT makes only this one send non-blocking. EAGAIN, EWOULDBLOCK and EINTR all mean
  // nothing went out now, so they give 0 rather than -1.
  const ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  }
  return static_cast<long>(n);
}

long receiveSome(Handle socket, char* buffer, size_t size) {
  const ssize_t n = ::recv(fd(socket), buffer, size, 0);
  // recv's 0 for an orderly close passes through unchanged as 0.
  return n < 0 ? -1 : static_cast<long>(n);
}

void closeSocket(Handle socket) { ::close(fd(socket)); }

}  // namespace icdserver::testing::sock
