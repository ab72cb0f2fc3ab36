// A scripted ICD on a pseudo-terminal, or behind a TCP port as a serial
// server: a thread on the master end (the accepted connection) expects the
// exact bytes the host must send and sends the scripted answers, in order.
// The host opens path() as its serial port. Every wait is bounded; what went
// wrong first is kept in failure(), and every byte the host sent in received().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/net.h"
#include "sim/device_frames.h"
#include "sim/pty.h"

namespace icdserver::testing {

using icdsim::Bytes;

class ScriptedIcd {
 public:
  /// How long one expected run of bytes may take to arrive.
  static constexpr int EXPECT_WAIT_MS = 5000;

  enum class Line {
    PseudoTerminal,
    Tcp,  ///< listens on a free loopback port; path() is tcp:127.0.0.1:PORT
  };

  explicit ScriptedIcd(Line line = Line::PseudoTerminal);
  ~ScriptedIcd() { stop(); }
  ScriptedIcd(const ScriptedIcd&) = delete;
  ScriptedIcd& operator=(const ScriptedIcd&) = delete;

  /// The pseudo-terminal is open (the port listens).
  bool ok() const { return tcp_ ? listener_.handle() != m16net::kInvalid : pty_.master() >= 0; }
  std::string error() const { return tcp_ ? error_ : pty_.error(); }
  const std::string& path() const { return tcp_ ? tcpPath_ : pty_.slavePath(); }

  // The script, built before start() and run in order.

  /// Waits for exactly these bytes.
  ScriptedIcd& expect(Bytes bytes);
  ScriptedIcd& send(Bytes bytes);
  /// Waits for the probe byte and answers (by default with the probe answer).
  ScriptedIcd& probe(Bytes answer = icdsim::probeAnswer());
  /// Waits for the request frame and acknowledges it with one byte.
  ScriptedIcd& request(uint8_t code, Bytes data = {}, uint8_t acknowledgement = icdsim::ACK);
  /// Sends an answer frame, waits for the host's ACK and confirms with echo
  /// (none when echo is empty).
  ScriptedIcd& answer(uint8_t code, Bytes data = {}, std::optional<uint8_t> echo = icdsim::ACK);
  /// request and answer.
  ScriptedIcd& exchange(uint8_t code, Bytes data, uint8_t answerCode, Bytes answerData);
  /// Sends bytes that are not a good frame, waits for the host's NAK and
  /// sends one byte after it.
  ScriptedIcd& rejected(Bytes bytes);
  /// Closes the host's connection (Line::Tcp) at this point, as a serial
  /// server whose line breaks does.
  ScriptedIcd& hangUp();
  /// Runs action on the script's thread at this point (between two steps),
  /// for instance to have the IDE send a request while the host waits for
  /// the next answer.
  ScriptedIcd& then(std::function<void()> action);
  /// Answered whenever this request comes instead of the next expected bytes,
  /// and after the script: the main loop's status polling.
  ScriptedIcd& whenIdle(uint8_t code, Bytes data, uint8_t answerCode, Bytes answerData);

  void start();
  /// Waits until the script has run out; true when every step matched.
  bool finished(int timeoutMs = EXPECT_WAIT_MS * 2);
  /// Ends the thread (bounded); the pseudo-terminal stays open.
  void stop();

  /// Empty while every step matched; otherwise the first mismatch.
  std::string failure() const;
  /// Every byte received from the host so far.
  Bytes received() const;
  /// Number of idle requests answered so far.
  int idleAnswers() const { return idleAnswers_; }

 private:
  struct Step {
    bool expect;
    Bytes bytes;
    std::function<void()> action;  ///< when set, the step runs it instead
  };

  void run();
  bool runSteps(const std::vector<Step>& steps, bool idleAllowed);
  bool expectBytes(const Bytes& expected, bool idleAllowed);
  bool sendBytes(const Bytes& bytes);
  /// The next byte from the host, or none when the wait ends first.
  std::optional<uint8_t> nextByte(int timeoutMs);
  void fail(std::string what);
  /// The descriptor of the line: the terminal's master, or the host's
  /// connection once accepted (-1 before).
  int lineFd();

  bool tcp_ = false;
  icdsim::PseudoTerminal pty_;
  m16net::TcpListener listener_;
  m16net::TcpStream connection_;
  std::string tcpPath_;
  std::string error_;
  std::vector<Step> steps_;
  Bytes idleRequest_;
  std::vector<Step> idleReply_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> idleAnswers_{0};
  Bytes buffered_;
  size_t bufferedAt_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::string failure_;
  Bytes received_;
};

/// Bytes written as hex, for failure messages ("68 6C 00 D4 2B 16").
std::string hexOf(const Bytes& bytes);

}  // namespace icdserver::testing
