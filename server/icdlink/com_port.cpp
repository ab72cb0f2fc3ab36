// What the ports share on every platform: their time-outs.
#include "server/icdlink/com_port.h"

#include <algorithm>

namespace icdserver {

// Rounds microseconds up: 1500 us left gives 2 ms. Caps the result at 2^30 so it fits in an int.
int Deadline::msLeft() const {
  if (!limited) {
    return -1;
  }
  const long long us = std::chrono::duration_cast<std::chrono::microseconds>(at - Clock::now()).count();
  return us <= 0 ? 0 : static_cast<int>(std::min<long long>((us + 999) / 1000, 1 << 30));
}

void PortTimeouts::set(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal, uint32_t writeMultiplier,
                       uint32_t writeTotal) {
  readInterval_ = readInterval;
  readMultiplier_ = readMultiplier;
  readTotal_ = readTotal;
  writeMultiplier_ = writeMultiplier;
  writeTotal_ = writeTotal;
}

namespace {

// Limited when either term is non-zero. The sum is taken in 64 bits: total 10 and multiplier 2 for
// 100 bytes give 210 ms.
Deadline after(uint32_t total, uint32_t multiplier, uint32_t count) {
  return Deadline{total != 0 || multiplier != 0,
                  Deadline::Clock::now() + std::chrono::milliseconds(uint64_t{total} + uint64_t{multiplier} * count)};
}

}  // namespace

Deadline PortTimeouts::read(uint32_t count) const { return after(readTotal_, readMultiplier_, count); }

// The interval applies only once a byte has come; on a limited read the earlier of the two
// deadlines wins.
Deadline PortTimeouts::nextBytes(const Deadline& read, bool bytesCame) const {
  if (readInterval_ == 0 || !bytesCame) {
    return read;
  }
  const auto interval = Deadline::Clock::now() + std::chrono::milliseconds(readInterval_);
  return Deadline{true, read.limited ? std::min(read.at, interval) : interval};
}

Deadline PortTimeouts::write(uint32_t count) const { return after(writeTotal_, writeMultiplier_, count); }

}  // namespace icdserver
