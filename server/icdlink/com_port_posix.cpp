// The serial port on termios. The device is opened non-blocking and every
// read and write waits with poll, so that the total time-outs hold; the line
// is raw (no echo, no translation, no flow control), so a pseudo-terminal
// carries the bytes unchanged too.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "server/icdlink/com_port.h"
#include "server/icdlink/icd_discovery.h"

namespace icdserver {

namespace {

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

[[noreturn]] void raise(int error) { throw CSerialException(static_cast<uint32_t>(error)); }

bool speedOf(uint32_t baudRate, speed_t* speed) {
  switch (baudRate) {
    case 1200: *speed = B1200; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
    case 57600: *speed = B57600; return true;
    case 115200: *speed = B115200; return true;
#ifdef B230400
    case 230400: *speed = B230400; return true;
#endif
    default: return false;
  }
}

/// Waits until fd is ready for events or deadline passes. False on time-out.
bool waitReady(int fd, short events, const Deadline& deadline) {
  for (;;) {
    const int timeout = deadline.msLeft();
    if (timeout == 0) {
      return false;
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, timeout);
    if (n > 0) {
      return true;  // ready, or an error or hang-up that the next call reports
    }
    if (n < 0 && errno != EINTR) {
      raise(errno);
    }
  }
}

}  // namespace

CSerialException::CSerialException(uint32_t error) : error_(error != 0 ? error : static_cast<uint32_t>(errno)) {
  message_ = std::strerror(static_cast<int>(error_));
}

CComPort::~CComPort() { Close(); }

void CComPort::requireOpen() const {
  if (handle_ == CLOSED) {
    raise(EBADF);
  }
}

void CComPort::Open(const std::string& device, uint32_t baudRate, Parity parity, uint8_t dataBits,
                    StopBits stopBits, FlowControl) {
  Close();
  device_ = device;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    raise(errno);
  }
  // Not shared: a device another program holds fails to open, as it does on
  // Windows, and is left as it is (no line of it is touched).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    raise(error);
  }
  handle_ = fd;
  modemLines_ = true;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    raise(errno);  // not a terminal
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    raise(errno);
  }
  speed_t speed = 0;
  if (!speedOf(baudRate, &speed) || dataBits < 5 || dataBits > 8) {
    raise(EINVAL);
  }
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= SIZES[dataBits - 5] | CREAD | CLOCAL;
  if (parity != Parity::None) {
    tio.c_cflag |= PARENB | (parity == Parity::Odd ? PARODD : 0);
  }
  if (stopBits == StopBits::Two) {
    tio.c_cflag |= CSTOPB;
  }
  // One byte satisfies a read; with O_NONBLOCK an empty line then gives
  // EAGAIN, and a read of 0 bytes means the device hung up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    raise(errno);
  }
  // A pseudo-terminal has no modem lines and refuses every call about them.
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) != 0 && (errno == ENOTTY || errno == EINVAL)) {
    modemLines_ = false;
  }
}

void CComPort::Close() noexcept {
  if (handle_ == CLOSED) {
    return;
  }
  const int fd = fdOf(handle_);
  // Exclusive use would otherwise outlive this open while another holder
  // keeps the device open.
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
  handle_ = CLOSED;
}

void CComPort::ApplyTimeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal,
                             uint32_t writeMultiplier, uint32_t writeTotal) {
  requireOpen();
  timeouts_.set(readInterval, readMultiplier, readTotal, writeMultiplier, writeTotal);
}

void CComPort::SetQueueSizes(uint32_t, uint32_t) {
  // The kernel's buffers have fixed sizes; there is nothing to recommend.
  requireOpen();
}

void CComPort::setModemLine(int line, bool on) {
  requireOpen();
  if (!modemLines_) {
    return;
  }
  int bits = line;
  if (::ioctl(fdOf(handle_), on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
    raise(errno);
  }
}

void CComPort::RaiseRts() { setModemLine(TIOCM_RTS, true); }
void CComPort::DropRts() { setModemLine(TIOCM_RTS, false); }
void CComPort::RaiseDtr() { setModemLine(TIOCM_DTR, true); }
void CComPort::DropDtr() { setModemLine(TIOCM_DTR, false); }

void CComPort::DiscardInput() {
  requireOpen();
  if (::tcflush(fdOf(handle_), TCIFLUSH) != 0) {
    raise(errno);
  }
}

void CComPort::DiscardOutput() {
  requireOpen();
  if (::tcflush(fdOf(handle_), TCOFLUSH) != 0) {
    raise(errno);
  }
}

uint32_t CComPort::Read(void* buffer, uint32_t count) {
  requireOpen();
  const int fd = fdOf(handle_);
  auto* bytes = static_cast<unsigned char*>(buffer);
  const Deadline end = timeouts_.read(count);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n == 0) {
      raise(EIO);  // hung up
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      raise(errno);
    }
    if (!waitReady(fd, POLLIN, timeouts_.nextBytes(end, done > 0))) {
      break;
    }
  }
  return done;
}

uint32_t CComPort::Write(const void* buffer, uint32_t count) {
  requireOpen();
  const int fd = fdOf(handle_);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const Deadline end = timeouts_.write(count);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      raise(errno);
    }
    if (!waitReady(fd, POLLOUT, end)) {
      break;
    }
  }
  return done;
}

std::vector<std::string> SerialPortNames() {
  const char* list = std::getenv(SERIAL_PORTS_VARIABLE);
  if (list != nullptr && *list != '\0') {
    return splitPortList(list);
  }
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::vector<std::string> paths = selectSerialDevices(names);
  for (std::string& path : paths) {
    path.insert(0, "/dev/");
  }
  return paths;
}

}  // namespace icdserver
