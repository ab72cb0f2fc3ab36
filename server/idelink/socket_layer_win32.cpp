// Windows Sockets 2. The wake-up is a UDP socket on the loopback address that
// is connected to itself, so that WSAPoll can wait on it beside the TCP sockets.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "server/idelink/socket_layer.h"

namespace icdserver::net {

namespace {

SOCKET sock(SocketHandle handle) { return static_cast<SOCKET>(handle); }

SocketHandle handleOf(SOCKET s) { return s == INVALID_SOCKET ? INVALID_HANDLE : static_cast<SocketHandle>(s); }

bool transient(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS; }

int clampLength(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size); }

}  // namespace

bool startup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool parseIpv4(const char* text, uint32_t* networkOrder) {
  IN_ADDR address{};
  if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) {
    return false;
  }
  *networkOrder = address.s_addr;
  return true;
}

SocketHandle openListener(uint32_t networkOrderAddress, int port) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    return INVALID_HANDLE;
  }
  // Keeps another process from taking over the port while it is ours.
  BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = networkOrderAddress;
  address.sin_port = htons(static_cast<u_short>(port));
  if (!setNonBlocking(handleOf(s)) ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
      ::listen(s, 1) == SOCKET_ERROR) {
    ::closesocket(s);
    return INVALID_HANDLE;
  }
  return handleOf(s);
}

int waitReadable(const SocketHandle* handles, bool* readable, int count, int timeoutMs, const bool* endOnly) {
  std::vector<WSAPOLLFD> fds(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A connection watched for its end only asks for out-of-band data, which
    // the IDE never sends: WSAPoll wants some event asked for, and reports a
    // graceful close or a broken connection as POLLHUP or POLLERR whatever was asked.
    const bool watchEnd = endOnly != nullptr && endOnly[i];
    fds[static_cast<size_t>(i)].fd = sock(handles[i]);
    fds[static_cast<size_t>(i)].events = watchEnd ? POLLRDBAND : POLLRDNORM;
    fds[static_cast<size_t>(i)].revents = 0;
    readable[i] = false;
  }
  const int result = ::WSAPoll(fds.data(), static_cast<ULONG>(count), timeoutMs < 0 ? -1 : timeoutMs);
  if (result <= 0) {
    return result < 0 ? -1 : 0;
  }
  for (int i = 0; i < count; ++i) {
    const SHORT revents = fds[static_cast<size_t>(i)].revents;
    if (endOnly != nullptr && endOnly[i]) {
      if ((revents & POLLRDBAND) != 0) {
        // Urgent data is no part of the protocol: dropped, so that it cannot
        // keep the wait from sleeping.
        char urgent[16];
        ::recv(fds[static_cast<size_t>(i)].fd, urgent, sizeof urgent, MSG_OOB);
      }
      readable[i] = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    } else {
      readable[i] = (revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
  }
  return result;
}

bool waitWritable(SocketHandle handle, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = sock(handle);
  p.events = POLLWRNORM;
  return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

SocketHandle acceptConnection(SocketHandle listener) { return handleOf(::accept(sock(listener), nullptr, nullptr)); }

bool setNonBlocking(SocketHandle handle) {
  u_long on = 1;
  return ::ioctlsocket(sock(handle), FIONBIO, &on) == 0;
}

long receiveSome(SocketHandle handle, char* buffer, size_t size) {
  const int n = ::recv(sock(handle), buffer, clampLength(size), 0);
  if (n == SOCKET_ERROR) {
    return transient(WSAGetLastError()) ? IO_WOULD_BLOCK : IO_FAILED;
  }
  return n;
}

long sendSome(SocketHandle handle, const char* data, size_t size) {
  const int n = ::send(sock(handle), data, clampLength(size), 0);
  if (n == SOCKET_ERROR) {
    return transient(WSAGetLastError()) ? IO_WOULD_BLOCK : IO_FAILED;
  }
  return n;
}

void shutdownBoth(SocketHandle handle) {
  if (handle != INVALID_HANDLE) {
    ::shutdown(sock(handle), SD_BOTH);
  }
}

void closeHandle(SocketHandle handle) {
  if (handle != INVALID_HANDLE) {
    ::closesocket(sock(handle));
  }
}

bool createWaker(Waker* waker) {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
      !setNonBlocking(handleOf(s))) {
    ::closesocket(s);
    return false;
  }
  waker->readEnd = handleOf(s);
  waker->writeEnd = handleOf(s);
  return true;
}

void signalWaker(const Waker& waker) {
  const char byte = 1;
  ::send(sock(waker.writeEnd), &byte, 1, 0);
}

void drainWaker(const Waker& waker) {
  char bytes[64];
  while (::recv(sock(waker.readEnd), bytes, sizeof bytes, 0) > 0) {
  }
}

void closeWaker(Waker* waker) {
  closeHandle(waker->readEnd);
  *waker = Waker{};
}

}  // namespace icdserver::net
