// The device half of the ICD frame protocol: building answer frames and
// reading request frames from the host's byte stream. Portable; shared by the
// virtual ICD and the test devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace icdsim {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t FRAME_LEAD = 0x68;
constexpr uint8_t FRAME_END = 0x16;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0xF9;
constexpr uint8_t PROBE = 0xDB;
constexpr size_t MAX_FRAME_DATA = 255;

/// (0x68 + code + length + the data bytes) modulo 256.
uint8_t frameChecksum(uint8_t code, const uint8_t* data, size_t size);

/// 0x68, code, n, the data, the checksum, its complement, 0x16. At most
/// MAX_FRAME_DATA data bytes (std::length_error beyond).
Bytes buildFrame(uint8_t code, const Bytes& data = {});

/// The ICD's answer to the probe byte: the frame of code 0x24 and no data.
Bytes probeAnswer();

/// Reads frames from a byte stream one byte at a time.
class FrameReader {
 public:
  enum class Result {
    NeedMore,  ///< inside a frame
    Frame,     ///< a good frame ended with this byte: see code() and data()
    Bad,       ///< a frame ended with a wrong checksum, complement or end byte
    Stray,     ///< a byte outside any frame (not the lead byte)
  };

  Result feed(uint8_t byte);
  /// Drops a frame in progress.
  void reset();
  /// A frame has begun and not yet ended.
  bool inFrame() const { return state_ != State::Lead; }

  uint8_t code() const { return code_; }
  const Bytes& data() const { return data_; }

 private:
  enum class State { Lead, Code, Length, Data, Checksum, Complement, End };
  State state_ = State::Lead;
  uint8_t code_ = 0;
  size_t length_ = 0;
  Bytes data_;
  uint8_t checksum_ = 0;
  bool good_ = true;
};

}  // namespace icdsim
