/*
 * Serves the serial-port interface over a TCP connection, for device entries that begin with
 * TCP_PREFIX. Open turns the rest of the entry into a host and port, connects within
 * TCP_CONNECT_TIMEOUT_MS and ignores the serial line settings. ApplyTimeouts only stores the
 * serial-style timeouts; Read and Write turn them into deadlines for each call. Every method but
 * Open needs an open connection and throws NotConnected without one, and every failure is thrown
 * as a CSerialException carrying a network error code.
 */
#include "server/icdlink/tcp_port.h"

#include <cstdint>

#include "server/icdlink/link_timing.h"

namespace icdserver {

namespace {

[[noreturn]] void raise(int error) { throw CSerialException(static_cast<uint32_t>(error)); }

/// At most this much is dropped by one discard, so that a peer that never
/// stops sending cannot hold the link in it.
constexpr long DISCARD_LIMIT = 65536;

}  // namespace

bool isTcpEntry(std::string_view name) { return name.substr(0, TCP_PREFIX.size()) == TCP_PREFIX; }

bool parseTcpEntry(std::string_view name, m16net::Endpoint& endpoint) {
  // A port of 0 is rejected, so an entry like the prefix followed by "host:0" fails as a bad
  // address.
  return isTcpEntry(name) && m16net::parseEndpoint(name.substr(TCP_PREFIX.size()), endpoint) && endpoint.port != 0;
}

void CTcpPort::requireOpen() const {
  if (!stream_.isOpen()) {
    raise(m16net::errorCode(m16net::Failure::NotConnected));
  }
}

void CTcpPort::Open(const std::string& device, uint32_t, Parity, uint8_t, StopBits, FlowControl) {
  // Any earlier connection is dropped first, so a failed reopen leaves the port closed, not on the
  // old peer.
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
  timeouts_.set(readInterval, readMultiplier, readTotal, writeMultiplier, writeTotal);
}

void CTcpPort::DiscardInput() {
  requireOpen();
  char scrap[512];
  // Each receive waits 0 ms, so the loop ends as soon as nothing is pending; a closed peer is an
  // error, not an empty input.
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
  const Deadline end = timeouts_.read(count);
  uint32_t done = 0;
  while (done < count) {
    // The wait for each receive is worked out again from the one deadline for the whole read, and
    // from whether bytes have already come.
    const long n = stream_.receive(bytes + done, count - done, timeouts_.nextBytes(end, done > 0).msLeft());
    if (n == m16net::kTimedOut) {
      // A timeout is not an error: the caller gets the shorter count in done.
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
  const int timeoutMs = timeouts_.write(count).msLeft();
  // A negative time left is sent as 1 << 30 ms, about twelve days.
  const long n = stream_.send(static_cast<const char*>(buffer), count, timeoutMs < 0 ? 1 << 30 : timeoutMs);
  if (n < 0) {
    raise(m16net::lastError());
  }
  return static_cast<uint32_t>(n);
}

}  // namespace icdserver
