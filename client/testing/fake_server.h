// A stand-in for icdserver in tests of the client: it listens on two loopback
// ports, accepts one connection on each, announces itself with
// "debuggerStarted", and answers each command line with canned replies and
// events, chosen by the command word's letter sum as the real server does.
// It runs on a thread of its own; every wait in it is bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace icdclient::testing {

/// What the fake does on one command.
struct FakeResponse {
  std::vector<std::string> replies;  ///< texts on the request channel (each sent with its zero byte)
  std::vector<std::string> events;   ///< then these on the event channel
  int eventDelayMs = 0;              ///< pause before the events
  bool closeAfter = false;           ///< then close both connections
  bool rawReply = false;             ///< send replies[0] as raw bytes, without a zero byte
};

class FakeServer {
 public:
  /// Listens on 127.0.0.1 at the given ports (0: any free port), answering
  /// with responses (by word sum) from the start.
  explicit FakeServer(int requestPort = 0, int eventPort = 0,
                      std::map<int, FakeResponse> responses = modelSession());
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool listening() const { return listening_; }
  int requestPort() const { return requestPort_; }
  int eventPort() const { return eventPort_; }

  /// The response to every command whose word sums to sum (replacing the
  /// default one of a small model session).
  void on(int sum, FakeResponse response);
  /// Sends an event now (from the test's thread).
  void sendEvent(const std::string& text);
  /// Sends raw bytes on the request channel now.
  void sendRequestChannelBytes(const std::string& bytes);
  /// Closes both connections now.
  void closeConnections();

  /// The command lines received so far (without their line ends).
  std::vector<std::string> received() const;
  /// Waits until n command lines have arrived, at most timeoutMs.
  bool waitReceived(size_t n, int timeoutMs) const;
  /// True once both connections were accepted.
  bool waitConnected(int timeoutMs) const;
  /// True once the session is over: the connections closed (or never came).
  bool finished() const { return finished_; }

  /// The default responses: a session at main.c line 12 with a breakpoint,
  /// a few RAM cells, registers and a variable "counter".
  static std::map<int, FakeResponse> modelSession();

 private:
  void serve();
  void handleLine(const std::string& line);
  void sendAll(int fd, const std::string& bytes);

  int listenRequest_ = -1;
  int listenEvent_ = -1;
  int requestPort_ = 0;
  int eventPort_ = 0;
  bool listening_ = false;
  std::atomic<int> requestFd_{-1};
  std::atomic<int> eventFd_{-1};
  std::atomic<bool> quit_{false};
  std::atomic<bool> finished_{false};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<int, FakeResponse> responses_;
  std::vector<std::string> received_;
  bool connected_ = false;
  std::mutex sendMutex_;
  std::thread thread_;
};

}  // namespace icdclient::testing
