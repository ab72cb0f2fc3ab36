/*
 * Implements the client's TCP stream on Windows Sockets, with the same contract as the POSIX
 * build: a non-blocking socket whose operations wait in WSAPoll for up to their time-out. Winsock
 * is started once per process, before the first connect or port check. connect stores the handle
 * that sendAll, receive and close then use.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "client/net.h"

namespace icdclient::net {

namespace {

bool startWinsock() {
  // The function-local static runs WSAStartup exactly once, thread-safely, and keeps its result,
  // so a failed start is never retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET asSocket(Handle h) { return static_cast<SOCKET>(h); }

int pollOne(Handle h, short events, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = asSocket(h);
  p.events = events;
  return WSAPoll(&p, 1, timeoutMs);
}

// It reads WSAGetLastError at the moment it is called, so it must run before any other socket call
// can overwrite that code.
std::string lastError(const char* what) { return std::string(what) + " (error " + std::to_string(WSAGetLastError()) + ")"; }

}  // namespace

void TcpStream::close() {
  if (handle_ != kInvalid) {
    closesocket(asSocket(handle_));
    handle_ = kInvalid;
  }
}

bool TcpStream::connect(const std::string& host, int port, int timeoutMs, std::string* error, bool* refused) {
  close();
  if (refused != nullptr) {
    *refused = false;
  }
  if (!startWinsock()) {
    if (error != nullptr) {
      *error = "cannot start Windows Sockets";
    }
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    if (error != nullptr) {
      *error = lastError(("cannot resolve " + host).c_str());
    }
    return false;
  }
  sockaddr_in address{};
  // Only the first address found is used. With AF_INET hints it is a sockaddr_in, so the copy
  // fits.
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);

  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    if (error != nullptr) {
      *error = lastError("socket");
    }
    return false;
  }
  u_long nonBlocking = 1;
  // From here the socket is non-blocking, so connect answers WSAEWOULDBLOCK and the wait below
  // limits it to timeoutMs.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  int failure = 0;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    failure = WSAGetLastError();
    if (failure == WSAEWOULDBLOCK) {
      WSAPOLLFD p{};
      p.fd = s;
      p.events = POLLOUT;
      // A time-out and a WSAPoll error are both reported as WSAETIMEDOUT. Otherwise SO_ERROR holds
      // the connect's outcome, which is 0 when it succeeded.
      if (WSAPoll(&p, 1, timeoutMs) <= 0) {
        failure = WSAETIMEDOUT;
      } else {
        int length = sizeof failure;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length);
      }
    }
  }
  if (failure != 0) {
    closesocket(s);
    // refused is set only when the failure is WSAECONNREFUSED, which tells a port with no listener
    // apart from other failures.
    if (refused != nullptr) {
      *refused = failure == WSAECONNREFUSED;
    }
    if (error != nullptr) {
      *error = "cannot connect to " + host + ":" + service + " (error " + std::to_string(failure) + ")";
    }
    return false;
  }
  const BOOL one = TRUE;
  // Turns off Nagle's algorithm, so short commands go out at once instead of waiting to be
  // combined.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  handle_ = static_cast<Handle>(s);
  return true;
}

bool TcpStream::sendAll(std::string_view bytes, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    // send takes an int length, so the data goes out in slices of at most 65536 bytes. For
    // example, 100000 bytes go as 65536 and then 34464, or in smaller pieces when send accepts
    // less.
    const size_t chunk = bytes.size() - done > 65536 ? 65536 : bytes.size() - done;
    const int n = send(asSocket(handle_), bytes.data() + done, static_cast<int>(chunk), 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // Only WSAEWOULDBLOCK waits for room, and only for what is left of the deadline. Every other
    // error, and a send of 0 bytes, fails.
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0 || pollOne(handle_, POLLOUT, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

long TcpStream::receive(char* buffer, size_t size, int timeoutMs) {
  for (;;) {
    // The length is capped at 65536 because recv takes an int. A result of 0 means the peer has
    // closed.
    const int n = recv(asSocket(handle_), buffer, static_cast<int>(size > 65536 ? 65536 : size), 0);
    if (n >= 0) {
      return n;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      return -1;
    }
    // Each wait gets the full timeoutMs again.
    const int ready = pollOne(handle_, POLLIN, timeoutMs);
    if (ready < 0) {
      return -1;
    }
    if (ready == 0) {
      return kTimedOut;
    }
  }
}

int waitReadable(const Handle* handles, size_t count, int timeoutMs) {
  std::vector<WSAPOLLFD> fds(count);
  for (size_t i = 0; i < count; ++i) {
    fds[i].fd = asSocket(handles[i]);
    fds[i].events = POLLIN;
  }
  // A WSAPoll error is not retried. Both an error and a time-out return -1.
  const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (n <= 0) {
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    // revents also reports POLLHUP and POLLERR, so a closed handle counts as readable. When
    // several are ready, the lowest index wins.
    if (fds[i].revents != 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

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
  // The bind succeeds only while nothing else holds the port. The socket is closed at once, so the
  // port can be taken before the caller uses it.
  const bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return free;
}

}  // namespace icdclient::net
