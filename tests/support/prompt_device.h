// A device on a pseudo-terminal of its own that answers every ICD request as
// soon as it has read it, for the benchmarks that compare the host's wall
// time with the minimum the protocol imposes. It counts the requests and the
// bytes that cross the line both ways. The benchmarks give the host side
// portPath() as its serial port; the device side (sim/) stays in here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace icdserver::testing {

class PromptDevice {
 public:
  /// Opens the pseudo-terminal and answers on it from a thread of its own;
  /// ok() tells whether that worked.
  PromptDevice();
  ~PromptDevice();
  PromptDevice(const PromptDevice&) = delete;
  PromptDevice& operator=(const PromptDevice&) = delete;

  bool ok() const;
  /// Why the pseudo-terminal could not be made.
  const std::string& error() const;
  /// The path the host opens as its serial port.
  const std::string& portPath() const;

  long bytes() const;
  long requests() const;
  void resetCounts();
  /// The value every register read answers (0x12 unless set): the program
  /// counter then reads as ((value & pcHighMask) << 8) + value.
  void setRegisterValue(uint8_t value);

 private:
  struct Line;
  std::unique_ptr<Line> line_;
};

}  // namespace icdserver::testing
