#include "server/icdlink/tcp_port.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "server/icdlink/link_timing.h"

namespace icdserver {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void raise(int error) { throw CSerialException(static_cast<uint32_t>(error)); }

/// Milliseconds left until deadline, rounded up so that a wait does not end
/// early; 0 once it has passed.
int msLeft(Clock::time_point deadline) {
  const long long us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  return us <= 0 ? 0 : static_cast<int>(std::min<long long>((us + 999) / 1000, 1 << 30));
}

/// At most this much is dropped by one discard, so that a peer that never
/// stops sending cannot hold the link in it.
constexpr long DISCARD_LIMIT = 65536;

}  // namespace

bool isTcpEntry(std::string_view name) { return name.substr(0, TCP_PREFIX.size()) == TCP_PREFIX; }

bool parseTcpEntry(std::string_view name, m16net::Endpoint& endpoint) {
  return isTcpEntry(name) && m16net::parseEndpoint(name.substr(TCP_PREFIX.size()), endpoint) && endpoint.port != 0;
}

void CTcpPort::requireOpen() const {
  if (!stream_.isOpen()) {
    raise(m16net::errorCode(m16net::Failure::NotConnected));
  }
}

void CTcpPort::Open(const std::string& device, uint32_t, Parity, uint8_t, StopBits, FlowControl) {
  Close();
  device_ = device;
  m16net::Endpoint endpoint;
  if (!parseTcpEntry(device, endpoint)) {
    raise(m16net::errorCode(m16net::Failure::BadAddress));
  }
  int code = 0;
  if (!stream_.connect(endpoint.host, endpoint.port, TCP_CONNECT_TIMEOUT_MS, nullptr, nullptr, &code)) {
    raise(code);
  }
}

void CTcpPort::ApplyTimeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal,
                             uint32_t writeMultiplier, uint32_t writeTotal) {
  requireOpen();
  readInterval_ = readInterval;
  readMultiplier_ = readMultiplier;
  readTotal_ = readTotal;
  writeMultiplier_ = writeMultiplier;
  writeTotal_ = writeTotal;
}

void CTcpPort::DiscardInput() {
  requireOpen();
  char scrap[512];
  for (long dropped = 0; dropped < DISCARD_LIMIT;) {
    const long n = stream_.receive(scrap, sizeof scrap, 0);
    if (n == m16net::kTimedOut) {
      return;
    }
    if (n == 0) {
      raise(m16net::errorCode(m16net::Failure::PeerClosed));
    }
    if (n < 0) {
      raise(m16net::lastError());
    }
    dropped += n;
  }
}

uint32_t CTcpPort::Read(void* buffer, uint32_t count) {
  requireOpen();
  auto* bytes = static_cast<char*>(buffer);
  const bool totalLimited = readTotal_ != 0 || readMultiplier_ != 0;
  const auto totalDeadline =
      Clock::now() + std::chrono::milliseconds(uint64_t{readTotal_} + uint64_t{readMultiplier_} * count);
  uint32_t done = 0;
  while (done < count) {
    bool limited = totalLimited;
    auto deadline = totalDeadline;
    if (readInterval_ != 0 && done > 0) {
      const auto intervalDeadline = Clock::now() + std::chrono::milliseconds(readInterval_);
      deadline = limited ? std::min(deadline, intervalDeadline) : intervalDeadline;
      limited = true;
    }
    const long n = stream_.receive(bytes + done, count - done, limited ? msLeft(deadline) : -1);
    if (n == m16net::kTimedOut) {
      break;
    }
    if (n == 0) {
      raise(m16net::errorCode(m16net::Failure::PeerClosed));
    }
    if (n < 0) {
      raise(m16net::lastError());
    }
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t CTcpPort::Write(const void* buffer, uint32_t count) {
  requireOpen();
  const bool limited = writeTotal_ != 0 || writeMultiplier_ != 0;
  const uint64_t total = uint64_t{writeTotal_} + uint64_t{writeMultiplier_} * count;
  const int timeoutMs = limited ? static_cast<int>(std::min<uint64_t>(total, 1u << 30)) : 1 << 30;
  const long n = stream_.send(static_cast<const char*>(buffer), count, timeoutMs);
  if (n < 0) {
    raise(m16net::lastError());
  }
  return static_cast<uint32_t>(n);
}

}  // namespace icdserver
