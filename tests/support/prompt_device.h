// A device on the master end of a pseudo-terminal that answers every ICD
// request as soon as it has read it, for the benchmarks that compare the
// host's wall time with the minimum the protocol imposes. It counts the
// requests and the bytes that cross the line both ways.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "sim/device_frames.h"

namespace icdserver::testing {

class PromptDevice {
 public:
  /// Answers on fd (the pseudo-terminal's master) from a thread of its own.
  explicit PromptDevice(int fd);
  ~PromptDevice();
  PromptDevice(const PromptDevice&) = delete;
  PromptDevice& operator=(const PromptDevice&) = delete;

  long bytes() const { return bytes_; }
  long requests() const { return requests_; }
  void resetCounts() {
    bytes_ = 0;
    requests_ = 0;
  }
  /// The value every register read answers (0x12 unless set): the program
  /// counter then reads as ((value & pcHighMask) << 8) + value.
  void setRegisterValue(uint8_t value) { registerValue_ = value; }

 private:
  bool readByte(uint8_t& byte);
  void write(const icdsim::Bytes& bytes);
  void answer(uint8_t code, icdsim::Bytes data);
  void respond(uint8_t code, const icdsim::Bytes& data);
  void run();

  int fd_;
  std::atomic<bool> stopping_{false};
  std::atomic<long> bytes_{0};
  std::atomic<long> requests_{0};
  std::atomic<uint8_t> registerValue_{0x12};
  int writeLeft_ = 0;
  std::thread thread_;
};

}  // namespace icdserver::testing
