// The ports of the ICD link: the interface of the few operations the link
// uses, the serial port behind it, and the exception every failing operation
// raises. One serial implementation per platform (com_port_posix.cpp:
// termios; com_port_win32.cpp: the Win32 comm API); the TCP port
// (tcp_port.h) is portable; everything above these headers is portable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace icdserver {

/// A failed system call of the serial port. Never travels beyond the ICD
/// link: the scan and the frame operations catch it.
class CSerialException : public std::exception {
 public:
  /// error: the system's error code of the failed call; 0 takes the current
  /// one (errno, GetLastError).
  explicit CSerialException(uint32_t error = 0);

  uint32_t error() const { return error_; }
  /// Copies the system's text for the error code into text (always
  /// terminated); false when size is 0.
  bool GetErrorMessage(char* text, size_t size) const {
    if (size == 0) {
      return false;
    }
    const size_t length = message_.size() < size - 1 ? message_.size() : size - 1;
    message_.copy(text, length);
    text[length] = '\0';
    return true;
  }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  uint32_t error_;
  std::string message_;
};

/// The end of a wait: a point in time, or none.
struct Deadline {
  using Clock = std::chrono::steady_clock;
  bool limited = false;
  Clock::time_point at{};

  /// Milliseconds left, rounded up so that a wait does not end early; 0 once
  /// passed; -1 without a limit.
  int msLeft() const;
};

/// The time-outs of ApplyTimeouts, in ms, and the deadlines they give a read
/// or a write (com_port.cpp): a read ends when all bytes have come, or at
/// readTotal + readMultiplier x count after it began (0 and 0: no limit), or
/// when readInterval (0: none) passes between two bytes; likewise writes.
class PortTimeouts {
 public:
  void set(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal, uint32_t writeMultiplier,
           uint32_t writeTotal);
  /// The end of a read of count bytes that begins now.
  Deadline read(uint32_t count) const;
  /// The end of the wait for more bytes of that read: its end, brought
  /// forward by the interval time-out once bytes have come.
  Deadline nextBytes(const Deadline& read, bool bytesCame) const;
  /// The end of a write of count bytes that begins now.
  Deadline write(uint32_t count) const;

 private:
  uint32_t readInterval_ = 0;
  uint32_t readMultiplier_ = 0;
  uint32_t readTotal_ = 0;
  uint32_t writeMultiplier_ = 0;
  uint32_t writeTotal_ = 0;
};

enum class Parity { None, Odd, Even };
enum class StopBits { One, Two };
enum class FlowControl { None };

/// A port of the ICD link: the operations the scan and the frames use, on a
/// serial device (CComPort) or a TCP connection to a raw serial server
/// (CTcpPort, tcp_port.h). Every operation but Close raises CSerialException
/// when its system call fails (a closed port fails too).
class CLinkPort {
 public:
  CLinkPort() = default;
  virtual ~CLinkPort() = default;
  CLinkPort(const CLinkPort&) = delete;
  CLinkPort& operator=(const CLinkPort&) = delete;

  /// Closes the port if open, opens device for reading and writing, not
  /// shared, and applies the line settings: raw bytes, the given speed, data
  /// bits, parity and stop bits, and no flow control. DTR and RTS control
  /// keep the driver's settings. When a step after the open fails, the port
  /// stays open.
  virtual void Open(const std::string& device, uint32_t baudRate, Parity parity, uint8_t dataBits,
                    StopBits stopBits, FlowControl flow) = 0;
  /// Releases the device if open. Never raises.
  virtual void Close() noexcept = 0;
  virtual bool IsOpen() const = 0;
  /// The device last opened (empty before the first Open).
  virtual const std::string& device() const = 0;

  /// Time-outs in ms, as PortTimeouts describes them.
  virtual void ApplyTimeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal,
                             uint32_t writeMultiplier, uint32_t writeTotal) = 0;
  /// Recommends the driver's buffer sizes (where the system has such a thing).
  virtual void SetQueueSizes(uint32_t inputSize, uint32_t outputSize) = 0;

  /// The modem lines. A device without them (a pseudo-terminal) takes these
  /// as no-ops; a device that has them raises when a change fails.
  virtual void RaiseRts() = 0;
  virtual void DropRts() = 0;
  virtual void RaiseDtr() = 0;
  virtual void DropDtr() = 0;

  /// Discards what the driver holds received but unread, or unsent.
  virtual void DiscardInput() = 0;
  virtual void DiscardOutput() = 0;

  /// Blocks until count bytes have come or the read time-out passes; the
  /// number of bytes read.
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  /// Blocks until all bytes are written or the write time-out passes; the
  /// number of bytes written.
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
};

/// One serial device. Its operations are virtual, so that a fuzzer can stand
/// an in-memory port in.
class CComPort : public CLinkPort {
 public:
  CComPort() = default;
  ~CComPort() override;

  void Open(const std::string& device, uint32_t baudRate, Parity parity, uint8_t dataBits, StopBits stopBits,
            FlowControl flow) override;
  void Close() noexcept override;
  bool IsOpen() const override { return handle_ != CLOSED; }
  const std::string& device() const override { return device_; }
  void ApplyTimeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal, uint32_t writeMultiplier,
                     uint32_t writeTotal) override;
  void SetQueueSizes(uint32_t inputSize, uint32_t outputSize) override;
  void RaiseRts() override;
  void DropRts() override;
  void RaiseDtr() override;
  void DropDtr() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;

 private:
  static constexpr std::intptr_t CLOSED = -1;

  void requireOpen() const;
  void setModemLine(int line, bool on);

  std::intptr_t handle_ = CLOSED;  ///< file descriptor or HANDLE; CLOSED (all bits set) when closed
  std::string device_;
  bool modemLines_ = true;
  PortTimeouts timeouts_;  ///< POSIX: kept here; Windows: the driver keeps them
};

/// The device names the ICD scan tries, in order (at most MAX_SERIAL_PORTS):
/// the entries of ICD_SERIAL_PORTS when it is set and not empty (on Windows
/// a COM name such as "COM7" becomes "\\.\COM7"), else the machine's serial
/// ports (Windows: "\\.\COM1" to "\\.\COM256"; POSIX: its serial devices).
std::vector<std::string> SerialPortNames();

constexpr size_t MAX_SERIAL_PORTS = 256;
constexpr const char* SERIAL_PORTS_VARIABLE = "ICD_SERIAL_PORTS";

}  // namespace icdserver
