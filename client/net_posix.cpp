/*
 * Implements the client's TCP stream on POSIX sockets. After connect the socket stays
 * non-blocking, so each operation that would block waits in poll for up to its own time-out, and
 * an EINTR retries it. connect resolves an IPv4 address, waits for the non-blocking connect to
 * finish and reads its outcome from SO_ERROR. It stores the handle that sendAll, receive and close
 * then use.
 */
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

#include "client/net.h"

namespace icdclient::net {

namespace {

#ifdef MSG_NOSIGNAL
// Where this flag exists, a send to a peer that has closed fails with EPIPE instead of raising
// SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Returns poll's result: 1 when ready, 0 on time-out, -1 on error. After EINTR the wait starts
// again with the full timeoutMs.
int pollOne(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n >= 0 || errno != EINTR) {
      return n;
    }
  }
}

}  // namespace

void TcpStream::close() {
  if (handle_ != kInvalid) {
    ::close(static_cast<int>(handle_));
    handle_ = kInvalid;
  }
}

// Any earlier connection is closed first. refused is cleared at the start, so it can only be true
// when the connect itself was refused, never after a resolve or socket failure.
bool TcpStream::connect(const std::string& host, int port, int timeoutMs, std::string* error, bool* refused) {
  close();
  if (refused != nullptr) {
    *refused = false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the server listens on IPv4 only
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || found == nullptr) {
    if (error != nullptr) {
      *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    }
    return false;
  }
  sockaddr_in address{};
  // Only the first address found is used. With AF_INET hints it is a sockaddr_in, so the copy
  // fits.
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    if (error != nullptr) {
      *error = std::string("socket: ") + std::strerror(errno);
    }
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int failure = rc == 0 ? 0 : errno;
  // A non-blocking connect normally answers EINPROGRESS. EINTR also leaves the connect in
  // progress, so both cases wait for the socket to become writable.
  if (failure == EINPROGRESS || failure == EINTR) {
    if (pollOne(fd, POLLOUT, timeoutMs) <= 0) {
      // A poll time-out (0) and a poll error (-1) are both reported as ETIMEDOUT. Once the socket
      // is writable, SO_ERROR holds the connect's real result, which is 0 on success.
      failure = ETIMEDOUT;
    } else {
      socklen_t length = sizeof failure;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
    }
  }
  if (failure != 0) {
    ::close(fd);
    if (refused != nullptr) {
      *refused = failure == ECONNREFUSED;
    }
    if (error != nullptr) {
      *error = "cannot connect to " + host + ":" + service + ": " + std::strerror(failure);
    }
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // short commands, answered at once
  handle_ = fd;
  return true;
}

bool TcpStream::sendAll(std::string_view bytes, int timeoutMs) {
  // One deadline covers the whole buffer, so each wait for room gets only what is left of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done, kSendFlags);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The send buffer is full. It waits for room for the rest of the time and gives up once that
    // time is spent.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0 || pollOne(static_cast<int>(handle_), POLLOUT, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      continue;
    }
    // A send of 0 bytes with data still left, or any other error, ends the send as a failure.
    return false;
  }
  return true;
}

// Returns the byte count, 0 when the peer has closed, -1 on error, or kTimedOut when nothing
// arrives within timeoutMs. Each wait gets the full timeoutMs again.
long TcpStream::receive(char* buffer, size_t size, int timeoutMs) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(handle_), buffer, size, 0);
    if (n >= 0) {
      return static_cast<long>(n);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return -1;
    }
    const int ready = pollOne(static_cast<int>(handle_), POLLIN, timeoutMs);
    if (ready < 0) {
      return -1;
    }
    if (ready == 0) {
      return kTimedOut;
    }
  }
}

int waitReadable(const Handle* handles, size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) {
    fds[i] = pollfd{static_cast<int>(handles[i]), POLLIN, 0};
  }
  for (;;) {
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return -1;
    }
    for (size_t i = 0; i < count; ++i) {
      // poll also sets POLLHUP or POLLERR in revents, so a closed handle counts as readable. When
      // several handles are ready, the lowest index wins.
      if (fds[i].revents != 0) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
}

bool loopbackPortIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The bind succeeds only while nothing else holds the port. The socket is closed at once, so the
  // port can be taken again before the caller uses it.
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

}  // namespace icdclient::net
