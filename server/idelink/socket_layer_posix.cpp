// BSD sockets and a self-pipe for the wake-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "server/idelink/socket_layer.h"

namespace icdserver::net {

namespace {

// Every handle this file returns came from an int descriptor, so narrowing it back loses nothing.
int fd(SocketHandle handle) { return static_cast<int>(handle); }

// These are errors after which a later call may succeed (no data or room yet, or an interrupting
// signal); receiveSome and sendSome map them to IO_WOULD_BLOCK and all others to IO_FAILED.
bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

bool startup() { return true; }

bool parseIpv4(const char* text, uint32_t* networkOrder) {
  in_addr address{};
  // inet_pton returns 1 only for valid dotted text; on any other result *networkOrder is left as
  // it was.
  if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) {
    return false;
  }
  *networkOrder = address.s_addr;
  return true;
}

SocketHandle openListener(uint32_t networkOrderAddress, int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    return INVALID_HANDLE;
  }
  // A restarted server must be able to listen again while connections of the
  // previous session linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = networkOrderAddress;
  // The cast keeps the low 16 bits: port 65537 becomes 1 and -1 becomes 65535.
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The listener is non-blocking, so acceptConnection returns INVALID_HANDLE when nothing is
  // pending; a failure at any step closes the socket.
  if (!setNonBlocking(s) || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 1) != 0) {
    ::close(s);
    return INVALID_HANDLE;
  }
  return s;
}

// The peer's shutdown of its sending side, told apart from data. Systems
// without it still report a connection that broke or was closed both ways.
#ifdef POLLRDHUP
constexpr short PEER_SHUTDOWN = POLLRDHUP;
#else
// With PEER_SHUTDOWN 0 an end-only handle asks for no events, yet poll still reports POLLHUP,
// POLLERR and POLLNVAL for it.
constexpr short PEER_SHUTDOWN = 0;
#endif

int waitReadable(const SocketHandle* handles, bool* readable, int count, int timeoutMs, const bool* endOnly) {
  std::vector<pollfd> fds(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const bool watchEnd = endOnly != nullptr && endOnly[i];
    fds[static_cast<size_t>(i)] = pollfd{fd(handles[i]), watchEnd ? PEER_SHUTDOWN : static_cast<short>(POLLIN), 0};
    // Entries are cleared first, so a failure or time-out leaves every one false.
    readable[i] = false;
  }
  // Any negative time-out becomes poll's -1, an unlimited wait.
  const int result = ::poll(fds.data(), static_cast<nfds_t>(count), timeoutMs < 0 ? -1 : timeoutMs);
  if (result <= 0) {
    return result < 0 ? -1 : 0;
  }
  for (int i = 0; i < count; ++i) {
    // Hang-up and error count as readable so that the caller's next receiveSome reports the end.
    readable[i] = (fds[static_cast<size_t>(i)].revents & (POLLIN | PEER_SHUTDOWN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  return result;
}

bool waitWritable(SocketHandle handle, int timeoutMs) {
  pollfd p{fd(handle), POLLOUT, 0};
  // Returns false on time-out and failure alike; an error or hang-up on the handle also counts as
  // ready.
  return ::poll(&p, 1, timeoutMs) > 0;
}

SocketHandle acceptConnection(SocketHandle listener) {
  const int s = ::accept(fd(listener), nullptr, nullptr);
  if (s < 0) {
    return INVALID_HANDLE;
  }
  ::fcntl(s, F_SETFD, FD_CLOEXEC);
  return s;
}

bool setNonBlocking(SocketHandle handle) {
  const int flags = ::fcntl(fd(handle), F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd(handle), F_SETFL, flags | O_NONBLOCK) == 0;
}

long receiveSome(SocketHandle handle, char* buffer, size_t size) {
  const ssize_t n = ::recv(fd(handle), buffer, size, 0);
  if (n < 0) {
    return transient(errno) ? IO_WOULD_BLOCK : IO_FAILED;
  }
  return static_cast<long>(n);
}

long sendSome(SocketHandle handle, const char* data, size_t size) {
#ifdef MSG_NOSIGNAL
  const int flags = MSG_NOSIGNAL;
#else
  const int flags = 0;  // SIGPIPE is ignored process-wide at start-up on such systems
#endif
  const ssize_t n = ::send(fd(handle), data, size, flags);
  if (n < 0) {
    return transient(errno) ? IO_WOULD_BLOCK : IO_FAILED;
  }
  return static_cast<long>(n);
}

void shutdownBoth(SocketHandle handle) {
  if (handle != INVALID_HANDLE) {
    ::shutdown(fd(handle), SHUT_RDWR);
  }
}

void closeHandle(SocketHandle handle) {
  if (handle != INVALID_HANDLE) {
    ::close(fd(handle));
  }
}

bool createWaker(Waker* waker) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return false;
  }
  // Both pipe ends are non-blocking, so signalWaker never blocks on a full pipe and drainWaker's
  // loop ends once the pipe is empty.
  for (int end : ends) {
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
    setNonBlocking(end);
  }
  waker->readEnd = ends[0];
  waker->writeEnd = ends[1];
  return true;
}

void signalWaker(const Waker& waker) {
  const char byte = 1;
  // A full pipe already wakes the reader; the byte may then be dropped.
  [[maybe_unused]] const ssize_t n = ::write(fd(waker.writeEnd), &byte, 1);
}

void drainWaker(const Waker& waker) {
  char bytes[64];
  // Reads in 64-byte chunks until read returns 0 or fails, so one drain consumes any number of
  // signals.
  while (::read(fd(waker.readEnd), bytes, sizeof bytes) > 0) {
  }
}

// Both ends are reset to INVALID_HANDLE afterwards, so a second call closes nothing.
void closeWaker(Waker* waker) {
  closeHandle(waker->readEnd);
  closeHandle(waker->writeEnd);
  *waker = Waker{};
}

}  // namespace icdserver::net
