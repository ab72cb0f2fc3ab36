// The ICD's side of the serial protocol, without the line itself: bytes from
// the host go in, the bytes to send back come out. It answers the probe,
// acknowledges each request frame with one byte, sends the answer frames one
// at a time (each after the host's ACK of the one before, which it echoes),
// sends an answer again after a NAK, and carries the requests out on the
// target through the runner. Faults (sim/faults.h) are committed here.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "sim/device_frames.h"
#include "sim/faults.h"
#include "sim/runner.h"
#include "sim/trace.h"

namespace icdsim {

/// Status byte of a request carried out ('U').
constexpr uint8_t STATUS_OK = 0x55;
/// Status byte of the halted query while the target runs ('R').
constexpr uint8_t STATUS_RUNNING = 0x52;
/// Status byte of a request that the device refuses ('E').
constexpr uint8_t STATUS_REFUSED = 0x45;
/// What the device sends after a NAK, before the answer again.
constexpr uint8_t NAK_REPLY = NAK;
/// The acknowledgement byte of a request frame.
constexpr uint8_t REQUEST_ACK = ACK;

class IcdDevice {
 public:
  using Clock = std::chrono::steady_clock;
  /// A frame begun and then left without a byte for this long is dropped.
  static constexpr std::chrono::milliseconds FRAME_STALL{500};

  IcdDevice(Runner& runner, Faults faults = {}, Trace* trace = nullptr);

  /// Handles bytes from the host and appends the bytes to send to out.
  void receive(const uint8_t* bytes, size_t size, Bytes& out, Clock::time_point now = Clock::now());
  /// The host has gone: forgets every exchange in progress.
  void restart();
  /// Drops a request frame that stalled half-way (call when the line is quiet).
  void idle(Clock::time_point now = Clock::now());
  /// The hang-up fault has fired: the line must be closed.
  bool hangUpDue() const { return hangUp_; }
  /// Request frames carried out so far.
  long requests() const { return requests_; }
  /// Probes answered so far.
  long probes() const { return probes_; }

 private:
  void onByte(uint8_t byte, Bytes& out);
  /// Appends bytes to out and to the trace.
  void emit(Bytes& out, const Bytes& bytes);
  /// Writes the host's bytes since the last call to the trace, as one line.
  void traceHost();
  void onRequest(uint8_t code, const Bytes& data, Bytes& out);
  /// The answers of one request, carried out on the target.
  void carryOut(uint8_t code, const Bytes& data);
  void queue(uint8_t code, Bytes data) { pending_.push_back(buildFrame(code, std::move(data))); }
  void queueStatus(uint8_t code, uint8_t status) { queue(static_cast<uint8_t>(0xFF - code), {status}); }
  /// Sends the next queued answer, if any.
  void sendNext(Bytes& out);
  /// Sends current_ (again), spoiled when a fault says so.
  void sendCurrent(Bytes& out);
  /// True when a fault keeps the device from taking new work.
  bool stopsHere(const char* what);
  void note(const std::string& text);

  Runner& runner_;
  Faults faults_;
  Trace* trace_;
  FrameReader reader_;
  Clock::time_point lastByte_{};
  Bytes hostBytes_;
  size_t outStart_ = 0;  ///< where this call's output begins in out

  std::deque<Bytes> pending_;  ///< answers still to send
  Bytes current_;               ///< the answer sent last, not yet acknowledged
  bool awaitingAck_ = false;

  bool writing_ = false;  ///< a data write takes 0x39 chunks
  uint16_t writeAddress_ = 0;
  size_t writeLeft_ = 0;

  long requests_ = 0;
  long answers_ = 0;
  long probes_ = 0;
  int corrupted_ = 0;
  int wrongEchoes_ = 0;
  int withheld_ = 0;
  bool hangUp_ = false;
};

}  // namespace icdsim
