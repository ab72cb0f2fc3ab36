#include "tests/support/prompt_device.h"

#include <poll.h>
#include <unistd.h>

namespace icdserver::testing {

using icdsim::Bytes;

PromptDevice::PromptDevice(int fd) : fd_(fd), thread_([this] { run(); }) {}

PromptDevice::~PromptDevice() {
  stopping_ = true;
  thread_.join();
}

bool PromptDevice::readByte(uint8_t& byte) {
  for (;;) {
    if (stopping_) {
      return false;
    }
    if (::read(fd_, &byte, 1) == 1) {
      ++bytes_;
      return true;
    }
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, 50);
  }
}

void PromptDevice::write(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size() && !stopping_) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
  }
  bytes_ += static_cast<long>(bytes.size());
}

/// Sends an answer frame and takes the host's ACK, confirming it.
void PromptDevice::answer(uint8_t code, Bytes data) {
  write(icdsim::buildFrame(code, data));
  uint8_t ack = 0;
  if (readByte(ack)) {
    write({icdsim::ACK});
  }
}

void PromptDevice::respond(uint8_t code, const Bytes& data) {
  ++requests_;
  write({icdsim::ACK});
  const uint8_t first = static_cast<uint8_t>(0xFF - code);
  if (code == 0x39 && writeLeft_ > 0) {
    writeLeft_ -= static_cast<int>(data.size());
    answer(0xC6, {'U'});
    if (writeLeft_ <= 0) {
      answer(0xC6, {'U'});
    }
    return;
  }
  switch (code) {
    case 0x35:
    case 0x36: {
      const int n = data.size() == 3 ? data[2] : 0;
      answer(first, {'U'});
      Bytes values(static_cast<size_t>(n * (code == 0x36 ? 2 : 1) + 1), 0x5A);
      values[0] = 'U';
      answer(code == 0x36 ? 0x3C : 0x3A, values);
      return;
    }
    case 0x33:
      writeLeft_ = data.size() == 3 ? data[2] : 0;
      answer(first, {'U'});
      if (writeLeft_ == 0) {
        answer(0xC6, {'U'});
      }
      return;
    case 0x3A:
      answer(first, data == Bytes{0x80} ? Bytes{'U', 50} : Bytes{'U'});
      return;
    case 0xAC:
      answer(0x53, {'U'});
      return;
    default:
      answer(first, code >= 0xA0 && code <= 0xAB ? Bytes{'U', registerValue_.load()} : Bytes{'U'});
      return;
  }
}

void PromptDevice::run() {
  icdsim::FrameReader reader;
  uint8_t byte = 0;
  while (readByte(byte)) {
    switch (reader.feed(byte)) {
      case icdsim::FrameReader::Result::Frame: respond(reader.code(), reader.data()); break;
      case icdsim::FrameReader::Result::Stray:
        if (byte == icdsim::PROBE) {
          write(icdsim::probeAnswer());
        }
        break;
      default: break;
    }
  }
}

}  // namespace icdserver::testing
