// TCP streams for the client, one header over the platform's sockets
// (net_posix.cpp, net_win32.cpp). Sockets are non-blocking; every wait is
// bounded by a time in milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace icdclient::net {

/// A socket handle as an integer; kInvalid when there is none.
using Handle = intptr_t;
constexpr Handle kInvalid = -1;

/// Result of TcpStream::receive when nothing arrived in time.
constexpr long kTimedOut = -2;

class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream() { close(); }
  TcpStream(TcpStream&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }
  TcpStream& operator=(TcpStream&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = kInvalid;
    }
    return *this;
  }
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  /// One attempt to connect to host (an IPv4 address or a name) and port,
  /// taking at most timeoutMs. refused tells a port where nothing listens
  /// (worth retrying while a server starts) from other failures.
  bool connect(const std::string& host, int port, int timeoutMs, std::string* error, bool* refused = nullptr);
  bool isOpen() const { return handle_ != kInvalid; }
  Handle handle() const { return handle_; }
  void close();

  /// Sends every byte, waiting at most timeoutMs for room.
  bool sendAll(std::string_view bytes, int timeoutMs);
  /// Up to size bytes: their count, 0 when the peer closed, -1 on an error,
  /// kTimedOut when nothing arrived within timeoutMs.
  long receive(char* buffer, size_t size, int timeoutMs);

 private:
  Handle handle_ = kInvalid;
};

/// Waits until one of count handles is readable (or closed), at most
/// timeoutMs (negative: no limit). Returns the index of the first readable
/// one, or -1.
int waitReadable(const Handle* handles, size_t count, int timeoutMs);

/// A TCP port on 127.0.0.1 that was free a moment ago, from below the
/// system's range for outgoing connections (which could take it first); 0
/// when none was found.
int freeLoopbackPort();
/// True when 127.0.0.1:port could be bound just now (net_posix, net_win32).
bool loopbackPortIsFree(int port);

}  // namespace icdclient::net
