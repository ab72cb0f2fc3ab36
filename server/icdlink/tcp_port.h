// The ICD's line over TCP: a connection to a raw serial server (icdsim
// --listen, socat, ser2net) that passes the bytes to and from the ICD's
// serial port. Named in ICD_SERIAL_PORTS as tcp:HOST:PORT (an IPv6 HOST in
// brackets). Portable, on the shared socket layer.
#pragma once

#include <string>
#include <string_view>

#include "common/net.h"
#include "server/icdlink/com_port.h"

namespace icdserver {

/// The prefix of a TCP entry in ICD_SERIAL_PORTS.
constexpr std::string_view TCP_PREFIX = "tcp:";

/// True when name is a TCP entry (begins with "tcp:").
bool isTcpEntry(std::string_view name);
/// Reads tcp:HOST:PORT (PORT 1 to 65535). False when malformed.
bool parseTcpEntry(std::string_view name, m16net::Endpoint& endpoint);

/// The serial port's interface on a TCP connection. The line settings, the
/// queue sizes and the modem lines mean nothing here (the serial server
/// sets its own line) and only check that the port is open. Reads and writes
/// keep the serial port's time-outs; discarding input drops what has arrived
/// and not been read; there is nothing to discard of the output. A refused
/// connection fails Open, and a connection the peer closes or breaks fails
/// the next read, write or discard: a port that does not answer.
class CTcpPort : public CLinkPort {
 public:
  CTcpPort() = default;
  ~CTcpPort() override { Close(); }

  /// Connects to the HOST:PORT of a tcp: entry, at most
  /// TCP_CONNECT_TIMEOUT_MS; the line settings are not used.
  void Open(const std::string& device, uint32_t baudRate, Parity parity, uint8_t dataBits, StopBits stopBits,
            FlowControl flow) override;
  void Close() noexcept override { stream_.close(); }
  bool IsOpen() const override { return stream_.isOpen(); }
  const std::string& device() const override { return device_; }
  void ApplyTimeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal, uint32_t writeMultiplier,
                     uint32_t writeTotal) override;
  void SetQueueSizes(uint32_t, uint32_t) override { requireOpen(); }
  void RaiseRts() override { requireOpen(); }
  void DropRts() override { requireOpen(); }
  void RaiseDtr() override { requireOpen(); }
  void DropDtr() override { requireOpen(); }
  void DiscardInput() override;
  void DiscardOutput() override { requireOpen(); }
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;

 private:
  void requireOpen() const;

  m16net::TcpStream stream_;
  std::string device_;
  PortTimeouts timeouts_;
};

}  // namespace icdserver
