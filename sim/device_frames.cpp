/*
 * Answer frames are built and request frames parsed in one shared layout: lead byte, code, length,
 * data, an 8-bit sum, its complement to 0xFF, and an end byte. buildFrame and FrameReader both use
 * frameChecksum, so a frame built here passes the reader's checks. FrameReader is a state machine
 * fed one byte at a time: it leaves Lead only on the lead byte, and it always consumes the
 * checksum, complement and end bytes before reporting, so a bad frame does not throw it out of
 * step with the stream.
 */
#include "sim/device_frames.h"

#include <algorithm>
#include <stdexcept>

namespace icdsim {

uint8_t frameChecksum(uint8_t code, const uint8_t* data, size_t size) {
  // The length byte is summed modulo 256. For example, code 0x24 with no data sums to 0x68 + 0x24
  // = 0x8C.
  unsigned sum = FRAME_LEAD + code + static_cast<unsigned>(size & 0xFF);
  for (size_t i = 0; i < size; ++i) {
    sum += data[i];
  }
  return static_cast<uint8_t>(sum);
}

Bytes buildFrame(uint8_t code, const Bytes& data) {
  if (data.size() > MAX_FRAME_DATA) {
    throw std::length_error("a frame holds at most 255 data bytes");
  }
  const uint8_t sum = frameChecksum(code, data.data(), data.size());
  Bytes frame(data.size() + 6);
  frame[0] = FRAME_LEAD;
  frame[1] = code;
  frame[2] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), frame.begin() + 3);
  frame[data.size() + 3] = sum;
  // The sum and its complement always add to 0xFF, which is what the reader checks.
  frame[data.size() + 4] = static_cast<uint8_t>(0xFF - sum);
  frame[data.size() + 5] = FRAME_END;
  return frame;
}

// 0xFF - 0xDB gives code 0x24.
Bytes probeAnswer() { return buildFrame(static_cast<uint8_t>(0xFF - PROBE)); }

void FrameReader::reset() {
  state_ = State::Lead;
  data_.clear();
  good_ = true;
}

FrameReader::Result FrameReader::feed(uint8_t byte) {
  switch (state_) {
    case State::Lead:
      // The reader stays in Lead until a lead byte arrives.
      if (byte != FRAME_LEAD) {
        return Result::Stray;
      }
      data_.clear();
      good_ = true;
      state_ = State::Code;
      return Result::NeedMore;
    case State::Code:
      code_ = byte;
      state_ = State::Length;
      return Result::NeedMore;
    case State::Length:
      length_ = byte;
      // A zero length goes straight to the checksum, since Data would otherwise wait for a byte
      // that never comes.
      state_ = length_ == 0 ? State::Checksum : State::Data;
      return Result::NeedMore;
    case State::Data:
      data_.push_back(byte);
      if (data_.size() == length_) {
        state_ = State::Checksum;
      }
      return Result::NeedMore;
    case State::Checksum:
      checksum_ = frameChecksum(code_, data_.data(), data_.size());
      good_ = byte == checksum_;
      state_ = State::Complement;
      return Result::NeedMore;
    case State::Complement:
      // Once good_ is false, it stays false for the rest of the frame.
      good_ = good_ && static_cast<uint8_t>(byte + checksum_) == 0xFF;
      state_ = State::End;
      return Result::NeedMore;
    case State::End:
      state_ = State::Lead;
      // Every frame returns the reader to Lead, whether it ended well or badly.
      return good_ && byte == FRAME_END ? Result::Frame : Result::Bad;
  }
  return Result::Bad;
}

}  // namespace icdsim
