// The IDE's side of the two connections, for tests over real loopback
// sockets. Every wait is bounded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/client_socket.h"

namespace icdserver::testing {

/// A loopback TCP port that was free a moment ago.
int freeLoopbackPort();

class IdeClient {
 public:
  IdeClient() = default;
  ~IdeClient() { close(); }
  IdeClient(const IdeClient&) = delete;
  IdeClient& operator=(const IdeClient&) = delete;

  /// Connects to host:port, retrying while nothing listens, for up to
  /// timeoutMs. receiveBuffer > 0 sets a small receive buffer first.
  bool connectTo(int port, int timeoutMs = 5000, const char* host = "127.0.0.1", int receiveBuffer = 0);
  /// One attempt, no retry: true when the connection was made.
  bool tryConnect(int port, const char* host, int receiveBuffer = 0);
  bool connected() const { return fd_ != sock::NONE; }
  void close();

  bool send(std::string_view bytes);
  /// Sends bytes for as long as the server takes them: stops when all are
  /// sent, when no byte was taken for stallMs, or after timeoutMs. Returns the
  /// number of bytes sent. For floods that the server may hold back.
  size_t sendWhileTaken(std::string_view bytes, int stallMs, int timeoutMs);
  /// The next text, up to (without) its terminating zero byte; none when no
  /// whole text arrives within timeoutMs or the server closes first.
  std::optional<std::string> readText(int timeoutMs = 5000);
  /// True when the server closes the connection within timeoutMs (any texts
  /// before the close are dropped).
  bool waitClosed(int timeoutMs = 5000);
  /// Whatever arrives within timeoutMs, without waiting for a zero byte.
  std::string readRaw(int timeoutMs);

 private:
  bool fill(int timeoutMs);
  sock::Handle fd_ = sock::NONE;
  std::string pending_;
  bool peerClosed_ = false;
};

/// Connects an IdeClient pair (request, event) from a thread of its own, in the
/// order asked for, while the test's thread runs openIdeLink.
class IdeConnector {
 public:
  IdeConnector(IdeClient& request, IdeClient& event, int requestPort, int eventPort, bool eventFirst = false,
               bool connectEvent = true);
  ~IdeConnector() { join(); }
  IdeConnector(const IdeConnector&) = delete;
  IdeConnector& operator=(const IdeConnector&) = delete;
  void join();

 private:
  std::thread thread_;
};

}  // namespace icdserver::testing
