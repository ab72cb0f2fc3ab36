// Any byte stream from a host into the device: the frame receiver, the
// requests and the handshake. Whatever comes in, what goes out is single
// handshake bytes and well-formed frames, and the target stays usable.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/icd_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace icdsim;
  // Erased program memory: a run passes the break address within one lap of
  // the 13-bit PC, so the core stops by itself. One target for every input
  // (the protocol cannot change program memory or EEPROM), set back to its
  // first state each time.
  static Target target([] {
    TargetConfig config;
    config.eeprom.assign(64, 0x1234);
    return config;
  }());
  static Runner runner(target, 0);
  runner.halt();
  runner.access([](Target& t) {
    std::fill(t.machine().data.begin(), t.machine().data.end(), 0);
    t.setSupply(50);
    t.reset();
  });
  IcdDevice device(runner);
  Bytes out;
  // Feed in pieces, as a line delivers them.
  for (size_t at = 0; at < size;) {
    const size_t piece = std::min<size_t>(1 + data[at] % 7, size - at);
    device.receive(data + at, piece, out);
    at += piece;
  }
  device.idle(IcdDevice::Clock::now() + IcdDevice::FRAME_STALL * 2);
  FrameReader reader;
  for (uint8_t byte : out) {
    if (!reader.inFrame() && (byte == ACK || byte == NAK_REPLY)) {
      continue;
    }
    const FrameReader::Result r = reader.feed(byte);
    if (r == FrameReader::Result::Bad || r == FrameReader::Result::Stray) {
      std::fputs("the device sent a byte that is neither a handshake nor part of a good frame\n", stderr);
      std::abort();
    }
  }
  if (reader.inFrame()) {
    std::fputs("the device sent half a frame\n", stderr);
    std::abort();
  }
  return 0;
}
