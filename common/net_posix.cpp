// The socket layer on BSD sockets and poll().
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/net.h"

namespace m16net {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

int fdOf(Handle h) { return static_cast<int>(h); }

// Clamped at 0, so a deadline that has passed gives a poll that returns at once instead of a
// negative time, which would mean waiting forever.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// On EINTR, polls again with only the time left until the deadline, so interruptions never stretch
// the wait. A negative timeoutMs waits without limit. Returns poll's count: 0 on time-out, -1 on
// failure.
int pollOne(int fd, short events, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs < 0 ? -1 : msLeft(deadline));
    if (n >= 0 || errno != EINTR) {
      return n;
    }
  }
}

// Also sets close-on-exec, so child processes do not inherit the socket.
void makeNonBlocking(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

/// One connection attempt to one address, at most timeoutMs; the socket, or
/// -1 with failure set.
int connectOne(const addrinfo* a, int timeoutMs, int& failure) {
  // Gets the result of a non-blocking connect, which starts with EINPROGRESS.
  const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (fd < 0) {
    failure = errno;
    return -1;
  }
  makeNonBlocking(fd);
  failure = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
  // When the socket becomes writable, the attempt has ended and SO_ERROR holds its result (0 on
  // success). A time-out or a failed poll is reported as ETIMEDOUT.
  if (failure == EINPROGRESS || failure == EINTR) {
    if (pollOne(fd, POLLOUT, timeoutMs) <= 0) {
      failure = ETIMEDOUT;
    } else {
      socklen_t length = sizeof failure;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
    }
  }
  if (failure != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // short messages, answered at once
  return fd;
}

}  // namespace

int lastError() { return errno; }

int errorCode(Failure failure) {
  switch (failure) {
    case Failure::PeerClosed: return ECONNRESET;
    case Failure::NotConnected: return ENOTCONN;
    case Failure::BadAddress: return EINVAL;
  }
  // Reached only for a value outside the enumerators.
  return EINVAL;
}

std::string errorText(int code) { return std::strerror(code); }

void TcpStream::close() {
  if (handle_ != kInvalid) {
    ::close(fdOf(handle_));
    handle_ = kInvalid;
  }
}

// Closes any earlier connection first. Each resolved address is then tried in turn with whatever
// time remains, so the timeout covers all attempts together.
bool TcpStream::connect(const std::string& host, int port, int timeoutMs, std::string* error, bool* refused,
                        int* code) {
  close();
  if (refused != nullptr) {
    *refused = false;
  }
  const std::string service = std::to_string(port);
  const std::string name = endpointText(Endpoint{host, port});
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A name that cannot be resolved is reported as EHOSTUNREACH, because getaddrinfo's codes are
  // not errno values.
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || found == nullptr) {
    if (error != nullptr) {
      *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    }
    if (code != nullptr) {
      *code = EHOSTUNREACH;
    }
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int failure = ETIMEDOUT;
  // Stays true only while every failed attempt was ECONNREFUSED; one time-out or other error means
  // something other than "nothing listening yet".
  bool allRefused = true;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = connectOne(a, msLeft(deadline), failure);
    if (fd >= 0) {
      handle_ = fd;
      break;
    }
    allRefused = allRefused && failure == ECONNREFUSED;
    // Once the deadline has passed, addresses not yet tried are skipped.
    if (msLeft(deadline) == 0) {
      break;
    }
  }
  ::freeaddrinfo(found);
  if (handle_ != kInvalid) {
    return true;
  }
  if (refused != nullptr) {
    *refused = allRefused && failure == ECONNREFUSED;
  }
  if (error != nullptr) {
    *error = "cannot connect to " + name + ": " + std::strerror(failure);
  }
  if (code != nullptr) {
    *code = failure;
  }
  // errno is set so that lastError gives the same code as *code.
  errno = failure;
  return false;
}

// Returns the count sent even when the time runs out partway. For example, 100 of 300 bytes gives
// 100, which sendAll treats as failure. -1 is returned for other errors, even after some bytes
// have gone out.
long TcpStream::send(const char* bytes, size_t size, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fdOf(handle_), bytes + done, size - done, kSendFlags);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int left = msLeft(deadline);
      if (left <= 0 || pollOne(fdOf(handle_), POLLOUT, left) <= 0) {
        return static_cast<long>(done);
      }
      continue;
    }
    return -1;
  }
  return static_cast<long>(done);
}

// Tries recv at once and polls only when nothing is waiting. A timeoutMs of 0 then gives kTimedOut
// without polling, and a negative value waits without limit.
long TcpStream::receive(char* buffer, size_t size, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const ssize_t n = ::recv(fdOf(handle_), buffer, size, 0);
    if (n >= 0) {
      return static_cast<long>(n);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return -1;
    }
    const int ready = timeoutMs < 0 ? pollOne(fdOf(handle_), POLLIN, -1)
                                    : msLeft(deadline) == 0 ? 0 : pollOne(fdOf(handle_), POLLIN, msLeft(deadline));
    if (ready < 0) {
      return -1;
    }
    if (ready == 0) {
      return kTimedOut;
    }
  }
}

// Binds only the first resolved address, with a backlog of one waiting connection.
bool TcpListener::listen(const std::string& host, int port, std::string* error) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || found == nullptr) {
    if (error != nullptr) {
      *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    }
    return false;
  }
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  int failure = fd < 0 ? errno : 0;
  if (fd >= 0) {
    makeNonBlocking(fd);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a restart need not wait for TIME_WAIT
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
      failure = errno;
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (failure != 0) {
    if (error != nullptr) {
      *error = "cannot listen on " + endpointText(Endpoint{host, port}) + ": " + std::strerror(failure);
    }
    return false;
  }
  handle_ = fd;
  return true;
}

// The host comes out as numeric text. With no socket, or when getsockname fails, the result is an
// empty host and port 0.
Endpoint TcpListener::local() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  Endpoint endpoint;
  if (handle_ == kInvalid || ::getsockname(fdOf(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return endpoint;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    endpoint.port = ntohs(a->sin6_port);
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    endpoint.port = ntohs(a->sin_port);
  }
  endpoint.host = text;
  return endpoint;
}

// The listener is non-blocking, so with nothing waiting accept fails with EAGAIN and a closed
// stream is returned. EINTR and ECONNABORTED (a client that left before being accepted) are
// retried.
TcpStream TcpListener::accept() {
  if (handle_ == kInvalid) {
    return TcpStream();
  }
  for (;;) {
    const int fd = ::accept(fdOf(handle_), nullptr, nullptr);
    if (fd >= 0) {
      makeNonBlocking(fd);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return TcpStream(fd);
    }
    if (errno != EINTR && errno != ECONNABORTED) {
      return TcpStream();
    }
  }
}

void TcpListener::close() {
  if (handle_ != kInvalid) {
    ::close(fdOf(handle_));
    handle_ = kInvalid;
  }
}

int waitReadable(const Handle* handles, bool* ready, size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) {
    fds[i] = pollfd{fdOf(handles[i]), POLLIN, 0};  // a negative descriptor is skipped
    ready[i] = false;
  }
  // The deadline is fixed once, so EINTR retries below poll only for the remaining time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const int n = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : msLeft(deadline));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n;
    }
    for (size_t i = 0; i < count; ++i) {
      // Any returned event counts as ready, including POLLHUP and POLLERR, so a closed or failed
      // handle also wakes the waiter.
      ready[i] = fds[i].fd >= 0 && fds[i].revents != 0;
    }
    return n;
  }
}

// Both ends are non-blocking: signal never blocks on a full pipe, and drain stops once the pipe is
// empty instead of waiting.
bool Waker::open() {
  close();
  int fds[2];
  if (::pipe(fds) != 0) {
    return false;
  }
  makeNonBlocking(fds[0]);
  makeNonBlocking(fds[1]);
  read_ = fds[0];
  write_ = fds[1];
  return true;
}

void Waker::close() {
  for (Handle* h : {&read_, &write_}) {
    if (*h != kInvalid) {
      ::close(fdOf(*h));
      *h = kInvalid;
    }
  }
}

// errno is saved and restored because this may run in a signal handler that interrupted code
// reading errno. A failed write on a full pipe is ignored, since the read end is readable already.
void Waker::signal() const {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(fdOf(write_), &byte, 1);
  errno = saved;
}

// Reads until read returns 0 or fails with EAGAIN on the empty non-blocking pipe.
void Waker::drain() const {
  char bytes[64];
  while (read_ != kInvalid && ::read(fdOf(read_), bytes, sizeof bytes) > 0) {
  }
}

// The test socket is closed at once, so the port may be taken again before the caller uses it.
bool loopbackPortIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

}  // namespace m16net
