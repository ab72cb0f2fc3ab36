// TCP for the programs around the server (the client, the virtual ICD, the
// ICD link's TCP port): streams, a listener, a wait on several handles, a
// wake-up for such a wait, and the HOST:PORT texts of settings. One header
// over the platform's sockets (net_posix.cpp, net_win32.cpp); sockets are
// non-blocking and every wait is bounded by a time in milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace m16net {

/// A socket (on POSIX any descriptor) as an integer; kInvalid when there is none.
using Handle = std::intptr_t;
constexpr Handle kInvalid = -1;

/// Result of TcpStream::receive when nothing arrived in time.
constexpr long kTimedOut = -2;

/// HOST:PORT as settings write it: a name or an IPv4 address, or an IPv6
/// address in brackets ("[::1]:7000").
struct Endpoint {
  std::string host;  ///< without the brackets
  int port = 0;
};

/// Reads HOST:PORT; the port is decimal, 0 to 65535. False when malformed
/// (no port, an empty host, a bracket left open, a ':' in an unbracketed host).
bool parseEndpoint(std::string_view text, Endpoint& endpoint);
/// HOST:PORT, an IPv6 host in brackets.
std::string endpointText(const Endpoint& endpoint);

/// The system's code of the last failed call of this thread (errno, or
/// Windows Sockets' error), and a text for such a code.
int lastError();
std::string errorText(int code);

/// The system's codes for failures that have no failed call of their own.
enum class Failure {
  PeerClosed,    ///< the peer closed the connection
  NotConnected,  ///< there is no connection
  BadAddress,    ///< an address text that cannot be read
};
int errorCode(Failure failure);

class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(Handle handle) : handle_(handle) {}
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

  /// Connects to host (an IPv4 or IPv6 address, or a name: each of its
  /// addresses in turn) and port, taking at most timeoutMs in all. On failure
  /// error says why; refused tells a port where nothing listens (worth
  /// retrying while a server starts) from other failures; code is the
  /// system's error code.
  bool connect(const std::string& host, int port, int timeoutMs, std::string* error, bool* refused = nullptr,
               int* code = nullptr);
  bool isOpen() const { return handle_ != kInvalid; }
  Handle handle() const { return handle_; }
  void close();

  /// Sends every byte, waiting at most timeoutMs for room.
  bool sendAll(std::string_view bytes, int timeoutMs) {
    return send(bytes.data(), bytes.size(), timeoutMs) == static_cast<long>(bytes.size());
  }
  /// Sends what it can within timeoutMs: the count sent, or -1 on an error
  /// (lastError).
  long send(const char* bytes, size_t size, int timeoutMs);
  /// Up to size bytes: their count, 0 when the peer closed, -1 on an error
  /// (lastError), kTimedOut when nothing arrived within timeoutMs (0: only
  /// what has arrived already).
  long receive(char* buffer, size_t size, int timeoutMs);

 private:
  Handle handle_ = kInvalid;
};

/// A listening socket that hands out one waiting connection at a time.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener() { close(); }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  /// Listens on host (an address or a name; its first address) and port
  /// (0: a free one the system picks). False with error on failure.
  bool listen(const std::string& host, int port, std::string* error);
  /// The address and port it listens on (the port the system picked).
  Endpoint local() const;
  /// A connection that waits, or a closed stream when none does.
  TcpStream accept();
  Handle handle() const { return handle_; }
  void close();

 private:
  Handle handle_ = kInvalid;
};

/// Waits until one of count handles is readable (or closed), at most
/// timeoutMs (negative: no limit), and marks each in ready. The number of
/// ready handles; 0 on time-out; -1 on failure. kInvalid entries are skipped.
/// On Windows only sockets can be waited on.
int waitReadable(const Handle* handles, bool* ready, size_t count, int timeoutMs);

/// A handle that a waiting thread watches with waitReadable, and that another
/// thread (or, on POSIX, a signal handler) makes readable with signal().
class Waker {
 public:
  Waker() = default;
  ~Waker() { close(); }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool open();
  void close();
  Handle handle() const { return read_; }
  /// Makes the handle readable; async-signal-safe on POSIX.
  void signal() const;
  /// Takes every signal given so far.
  void drain() const;

 private:
  Handle read_ = kInvalid;
  Handle write_ = kInvalid;
};

/// A TCP port on 127.0.0.1 that was free a moment ago, from below the
/// system's range for outgoing connections (which could take it first); 0
/// when none was found.
int freeLoopbackPort();
/// True when 127.0.0.1:port could be bound just now.
bool loopbackPortIsFree(int port);

}  // namespace m16net
