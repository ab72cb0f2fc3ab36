// The socket layer on Windows Sockets 2 and WSAPoll.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "common/net.h"

namespace m16net {

namespace {

using Clock = std::chrono::steady_clock;

// The function-local static runs WSAStartup at most once, even across threads, and keeps its
// result, so a failed start stays failed for the rest of the run.
bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET asSocket(Handle h) { return static_cast<SOCKET>(h); }

// The result is clamped at 0 once the deadline has passed, for example a deadline 1500 ms away
// after 400 ms gives 1100, and after 1600 ms gives 0.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The WSAPoll result passes through unchanged: above 0 when the event is ready, 0 on timeout,
// SOCKET_ERROR on failure.
int pollOne(Handle h, short events, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = asSocket(h);
  p.events = events;
  return WSAPoll(&p, 1, timeoutMs);
}

// Every socket this layer creates or accepts goes through here, so connect, send, recv and accept
// return WSAEWOULDBLOCK instead of waiting, and each wait is an explicit poll or select bounded by
// a deadline.
void makeNonBlocking(SOCKET s) {
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  // Not inherited by the programs this one starts.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

// This disables Nagle's algorithm so that small writes go out at once instead of being held back
// to coalesce.
void setNoDelay(SOCKET s) {
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

/// One connection attempt to one address, at most timeoutMs; the socket, or
/// INVALID_SOCKET with failure set.
SOCKET connectOne(const addrinfo* a, int timeoutMs, int& failure) {
  const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (s == INVALID_SOCKET) {
    failure = WSAGetLastError();
    return INVALID_SOCKET;
  }
  makeNonBlocking(s);
  // A non-blocking connect normally reports WSAEWOULDBLOCK, and the outcome is then awaited below;
  // an immediate 0 skips the wait.
  failure = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 ? 0 : WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) {
    // select, not WSAPoll: older WSAPoll never reports a refused connection.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // The millisecond budget is split into seconds and microseconds, so 2500 becomes {2, 500000}.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // The first argument of select is ignored by Winsock. A select error is treated the same as a
    // timeout.
    if (select(0, nullptr, &writable, &failed, &limit) <= 0) {
      failure = WSAETIMEDOUT;
    } else {
      int length = sizeof failure;
      failure = 0;
      // SO_ERROR carries the pending connect error. If the socket is in the failed set but that
      // error reads 0, the attempt still counts as refused.
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length);
      if (failure == 0 && FD_ISSET(s, &failed)) {
        failure = WSAECONNREFUSED;
      }
    }
  }
  // A failed attempt closes its own socket, so the caller never owns a half-connected socket.
  if (failure != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  setNoDelay(s);
  return s;
}

}  // namespace

int lastError() { return WSAGetLastError(); }

// This maps the portable Failure values onto Winsock codes; a value outside the switch falls back
// to WSAEINVAL.
int errorCode(Failure failure) {
  switch (failure) {
    case Failure::PeerClosed: return WSAECONNRESET;
    case Failure::NotConnected: return WSAENOTCONN;
    case Failure::BadAddress: return WSAEINVAL;
  }
  return WSAEINVAL;
}

// FormatMessageA returns 0 when the system has no text for the code, which leaves the message
// empty and yields "error " plus the number. Trailing CR, LF and periods are stripped so the text
// can follow ": " inside a longer message.
std::string errorText(int code) {
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

// Calling close twice is harmless, because the handle is reset to kInvalid after the first close.
void TcpStream::close() {
  if (handle_ != kInvalid) {
    closesocket(asSocket(handle_));
    handle_ = kInvalid;
  }
}

// Any earlier connection is closed first. Every address the resolver returns is tried in order,
// all under one shared deadline, and the first that connects is kept. The refused, code and error
// outputs are optional and are written only when non-null.
bool TcpStream::connect(const std::string& host, int port, int timeoutMs, std::string* error, bool* refused,
                        int* code) {
  close();
  if (refused != nullptr) {
    *refused = false;
  }
  if (!startWinsock()) {
    if (error != nullptr) {
      *error = "cannot start Windows Sockets";
    }
    if (code != nullptr) {
      *code = WSASYSNOTREADY;
    }
    return false;
  }
  const std::string service = std::to_string(port);
  // The message text comes from endpointText, so an IPv6 host appears in brackets.
  const std::string name = endpointText(Endpoint{host, port});
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    const int failure = WSAGetLastError();
    if (error != nullptr) {
      *error = "cannot resolve " + host + ": " + errorText(failure);
    }
    if (code != nullptr) {
      *code = failure;
    }
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int failure = WSAETIMEDOUT;
  // The attempt reports refused only when every address that was tried refused; for example, a
  // refused IPv6 address followed by a timed-out IPv4 one is not refused.
  bool allRefused = true;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const SOCKET s = connectOne(a, msLeft(deadline), failure);
    if (s != INVALID_SOCKET) {
      handle_ = static_cast<Handle>(s);
      break;
    }
    allRefused = allRefused && failure == WSAECONNREFUSED;
    // Once the deadline is spent, the remaining addresses are not tried.
    if (msLeft(deadline) == 0) {
      break;
    }
  }
  freeaddrinfo(found);
  if (handle_ != kInvalid) {
    return true;
  }
  if (refused != nullptr) {
    *refused = allRefused && failure == WSAECONNREFUSED;
  }
  if (error != nullptr) {
    *error = "cannot connect to " + name + ": " + errorText(failure);
  }
  if (code != nullptr) {
    *code = failure;
  }
  // Setting the last error here makes a later lastError() report the same failure as the code
  // output.
  WSASetLastError(failure);
  return false;
}

// The data goes out in chunks of at most 65536 bytes to fit the int length, for example 100000
// bytes as 65536 and then 34464. When the send buffer is full, the loop waits for POLLOUT within
// the remaining time. On timeout it returns the count sent so far, which may be short; other
// errors return -1.
long TcpStream::send(const char* bytes, size_t size, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const size_t chunk = size - done > 65536 ? 65536 : size - done;
    const int n = ::send(asSocket(handle_), bytes + done, static_cast<int>(chunk), 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      const int left = msLeft(deadline);
      if (left <= 0 || pollOne(handle_, POLLOUT, left) <= 0) {
        return static_cast<long>(done);
      }
      continue;
    }
    return -1;
  }
  return static_cast<long>(done);
}

// A non-negative recv result is returned directly, and 0 means the peer closed. The recv is tried
// before any wait, so data already buffered is returned even with a timeout of 0.
long TcpStream::receive(char* buffer, size_t size, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int n = recv(asSocket(handle_), buffer, static_cast<int>(size > 65536 ? 65536 : size), 0);
    if (n >= 0) {
      return n;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      return -1;
    }
    // A negative timeout waits without limit. A spent deadline gives 0, which the code below turns
    // into kTimedOut without polling.
    const int ready = timeoutMs < 0 ? pollOne(handle_, POLLIN, -1)
                                    : msLeft(deadline) == 0 ? 0 : pollOne(handle_, POLLIN, msLeft(deadline));
    if (ready < 0) {
      return -1;
    }
    if (ready == 0) {
      return kTimedOut;
    }
  }
}

// Only the first address the resolver returns is used. AI_PASSIVE allows an empty host to mean any
// local address, and the backlog is 1. Port 0 lets the system choose, which local() then reports.
bool TcpListener::listen(const std::string& host, int port, std::string* error) {
  close();
  if (!startWinsock()) {
    if (error != nullptr) {
      *error = "cannot start Windows Sockets";
    }
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    if (error != nullptr) {
      *error = "cannot resolve " + host + ": " + errorText(WSAGetLastError());
    }
    return false;
  }
  const SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  int failure = s == INVALID_SOCKET ? WSAGetLastError() : 0;
  if (s != INVALID_SOCKET) {
    makeNonBlocking(s);
    // Keeps another program from taking over the port while it is ours.
    const BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    // If bind or listen fails, the socket is closed here and only the error is kept; handle_ is
    // set only on full success.
    if (bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == SOCKET_ERROR ||
        ::listen(s, 1) == SOCKET_ERROR) {
      failure = WSAGetLastError();
      closesocket(s);
    }
  }
  freeaddrinfo(found);
  if (failure != 0) {
    if (error != nullptr) {
      *error = "cannot listen on " + endpointText(Endpoint{host, port}) + ": " + errorText(failure);
    }
    return false;
  }
  handle_ = static_cast<Handle>(s);
  return true;
}

// A default Endpoint comes back when there is no socket or getsockname fails. Any family other
// than AF_INET6 is read as IPv4, and the port is converted from network byte order.
Endpoint TcpListener::local() const {
  sockaddr_storage address{};
  int length = sizeof address;
  Endpoint endpoint;
  if (handle_ == kInvalid || getsockname(asSocket(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return endpoint;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    endpoint.port = ntohs(a->sin6_port);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    endpoint.port = ntohs(a->sin_port);
  }
  endpoint.host = text;
  return endpoint;
}

// The listening socket is non-blocking, so with no pending connection accept fails at once and an
// unopened stream is returned. Accepted sockets get the same non-blocking and no-delay settings as
// connected ones.
TcpStream TcpListener::accept() {
  if (handle_ == kInvalid) {
    return TcpStream();
  }
  const SOCKET s = ::accept(asSocket(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    return TcpStream();
  }
  makeNonBlocking(s);
  setNoDelay(s);
  return TcpStream(static_cast<Handle>(s));
}

void TcpListener::close() {
  if (handle_ != kInvalid) {
    closesocket(asSocket(handle_));
    handle_ = kInvalid;
  }
}

// Every ready flag is cleared first, and only valid handles are polled, with index mapping each
// poll entry back to its slot. Any non-zero revents, including errors or hang-up, marks the slot
// ready. The return value is the number of ready handles, 0 on timeout, or -1. With no valid
// handle at all, it sleeps the full timeout (without limit if negative) and returns 0.
int waitReadable(const Handle* handles, bool* ready, size_t count, int timeoutMs) {
  std::vector<WSAPOLLFD> fds;
  std::vector<size_t> index;
  for (size_t i = 0; i < count; ++i) {
    ready[i] = false;
    if (handles[i] != kInvalid) {
      WSAPOLLFD p{};
      p.fd = asSocket(handles[i]);
      p.events = POLLRDNORM;
      fds.push_back(p);
      index.push_back(i);
    }
  }
  if (fds.empty()) {
    Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (n <= 0) {
    return n < 0 ? -1 : 0;
  }
  for (size_t k = 0; k < fds.size(); ++k) {
    ready[index[k]] = fds[k].revents != 0;
  }
  return n;
}

// A UDP socket connected to itself: what is sent to it becomes readable on it.
bool Waker::open() {
  // The socket binds to loopback port 0, reads back the port the system chose, then connects to
  // that same address so a plain send reaches it.
  close();
  if (!startWinsock()) {
    return false;
  }
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int length = sizeof address;
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    closesocket(s);
    return false;
  }
  makeNonBlocking(s);
  // read_ and write_ hold the same socket, so close must release it only once.
  read_ = write_ = static_cast<Handle>(s);
  return true;
}

void Waker::close() {
  if (read_ != kInvalid) {
    closesocket(asSocket(read_));
  }
  read_ = write_ = kInvalid;
}

// Each call queues one 1-byte datagram, which makes the handle readable until drained.
void Waker::signal() const {
  const char byte = 1;
  ::send(asSocket(write_), &byte, 1, 0);
}

// Each recv removes one datagram; once the queue is empty the non-blocking recv fails and the loop
// ends.
void Waker::drain() const {
  char bytes[64];
  while (read_ != kInvalid && recv(asSocket(read_), bytes, sizeof bytes, 0) > 0) {
  }
}

// This binds and then releases at once, so the answer holds only for the moment of the check.
bool loopbackPortIsFree(int port) {
  if (!startWinsock()) {
    return false;
  }
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  const bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return free;
}

}  // namespace m16net
