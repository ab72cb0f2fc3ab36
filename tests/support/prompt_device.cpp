/*
 * Plays a device on the master side of a pseudo-terminal, answering framed requests from a
 * background thread for as long as the PromptDevice lives. Line holds what that thread and the
 * owner share: the terminal, atomic byte and request counters, the register value, and a stop flag
 * checked on each pass of the read and write loops. run feeds every byte to a FrameReader, hands
 * each complete frame to respond, and answers a stray probe byte with the probe answer. respond
 * acknowledges the request, then sends answer frames, each followed by reading the host's
 * acknowledgement.
 */
#include "tests/support/prompt_device.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sim/device_frames.h"
#include "sim/pty.h"

namespace icdserver::testing {

using icdsim::Bytes;

// Owner and thread both touch the atomics; writeLeft and the terminal's descriptor are used by the
// thread alone once it runs.
struct PromptDevice::Line {
  icdsim::PseudoTerminal pty;
  bool opened = false;
  int fd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<long> bytes{0};
  std::atomic<long> requests{0};
  std::atomic<uint8_t> registerValue{0x12};
  // The number of bytes still due from 0x39 chunks after a 0x33 request; it carries state from one
  // request to the next.
  int writeLeft = 0;
  std::thread thread;

  bool readByte(uint8_t& byte);
  void write(const Bytes& bytes);
  void answer(uint8_t code, Bytes data);
  void respond(uint8_t code, const Bytes& data);
  void run();
};

// The thread starts only when the terminal opened. It gets a raw pointer to Line, which stays
// valid because the destructor joins before line_ is freed.
PromptDevice::PromptDevice() : line_(std::make_unique<Line>()) {
  line_->opened = line_->pty.open();
  if (line_->opened) {
    line_->fd = line_->pty.master();
    line_->thread = std::thread([line = line_.get()] { line->run(); });
  }
}

PromptDevice::~PromptDevice() {
  line_->stopping = true;
  if (line_->thread.joinable()) {
    line_->thread.join();
  }
}

bool PromptDevice::ok() const { return line_->opened; }
const std::string& PromptDevice::error() const { return line_->pty.error(); }
const std::string& PromptDevice::portPath() const { return line_->pty.slavePath(); }
long PromptDevice::bytes() const { return line_->bytes; }
long PromptDevice::requests() const { return line_->requests; }

void PromptDevice::resetCounts() {
  line_->bytes = 0;
  line_->requests = 0;
}

void PromptDevice::setRegisterValue(uint8_t value) { line_->registerValue = value; }

// Returns false only once stopping is set; no data or a failed read just polls again for up to 50
// ms.
bool PromptDevice::Line::readByte(uint8_t& byte) {
  for (;;) {
    if (stopping) {
      return false;
    }
    if (::read(fd, &byte, 1) == 1) {
      ++bytes;
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
  }
}

void PromptDevice::Line::write(const Bytes& data) {
  size_t done = 0;
  while (done < data.size() && !stopping) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
  }
  bytes += static_cast<long>(data.size());
}

/// Sends an answer frame and takes the host's ACK, confirming it.
void PromptDevice::Line::answer(uint8_t code, Bytes data) {
  write(icdsim::buildFrame(code, data));
  uint8_t ack = 0;
  // Only the arrival of an acknowledgement byte matters, not its value; the device then confirms
  // it with an ACK of its own.
  if (readByte(ack)) {
    write({icdsim::ACK});
  }
}

void PromptDevice::Line::respond(uint8_t code, const Bytes& data) {
  ++requests;
  write({icdsim::ACK});
  // Most requests are answered with code 0xFF minus their own: 0x35 is answered with 0xCA.
  const uint8_t first = static_cast<uint8_t>(0xFF - code);
  // Each 0x39 chunk gets one 0xC6 answer and its length is subtracted. Once nothing is left, a
  // second 0xC6 frame follows. For a write of 100 bytes sent as 64 then 36, the first chunk gets
  // one answer and the second gets two.
  if (code == 0x39 && writeLeft > 0) {
    writeLeft -= static_cast<int>(data.size());
    answer(0xC6, {'U'});
    if (writeLeft <= 0) {
      answer(0xC6, {'U'});
    }
    return;
  }
  switch (code) {
    case 0x35:
    case 0x36: {
      // n is the third data byte when the request carries exactly 3 bytes, otherwise 0. The data
      // frame is 'U' followed by n filler bytes, or 2n for 0x36: a 0x36 request with n 4 gives a
      // 9-byte frame under code 0x3C.
      const int n = data.size() == 3 ? data[2] : 0;
      answer(first, {'U'});
      Bytes values(static_cast<size_t>(n * (code == 0x36 ? 2 : 1) + 1), 0x5A);
      values[0] = 'U';
      answer(code == 0x36 ? 0x3C : 0x3A, values);
      return;
    }
    case 0x33:
      writeLeft = data.size() == 3 ? data[2] : 0;
      answer(first, {'U'});
      // With a count of 0 no chunks will follow, so the completion frame is sent at once.
      if (writeLeft == 0) {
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
      // Codes 0xA0 to 0xAB add the current register value after 'U'.
      answer(first, code >= 0xA0 && code <= 0xAB ? Bytes{'U', registerValue.load()} : Bytes{'U'});
      return;
  }
}

// Ends only when readByte fails, that is once stopping is set; other reader results are ignored.
void PromptDevice::Line::run() {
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
