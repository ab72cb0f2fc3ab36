// The serial port on the Win32 comm API: a COM device opened for synchronous
// I/O, its line settings through the device control block, its time-outs
// through the comm time-outs, its modem lines through the escape functions.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "server/icdlink/com_port.h"
#include "server/icdlink/icd_discovery.h"

namespace icdserver {

namespace {

// The port keeps its handle as an integer; this turns it back into the HANDLE that every Win32
// call below takes.
HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Every failed call becomes a CSerialException carrying the Win32 error code, which each caller
// reads from GetLastError right after the failure.
[[noreturn]] void raise(DWORD error) { throw CSerialException(static_cast<uint32_t>(error)); }

// These choose the line that setModemLine drives; any value other than LINE_RTS drives DTR.
constexpr int LINE_RTS = 0;
constexpr int LINE_DTR = 1;

}  // namespace

// An error of 0 takes GetLastError at construction, so the exception must be built before any
// other API call replaces that value. FormatMessageA returns the text length, or 0 when the system
// has no text.
CSerialException::CSerialException(uint32_t error)
    : error_(error != 0 ? error : static_cast<uint32_t>(::GetLastError())) {
  char text[512] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error_,
                                        LANG_SYSTEM_DEFAULT, text, sizeof text, nullptr);
  message_.assign(text, length);
  // System messages end in CR LF, so the trailing line breaks are removed to leave a one-line
  // message.
  while (!message_.empty() && (message_.back() == '\n' || message_.back() == '\r')) {
    message_.pop_back();
  }
  // If there is no system text, the number is given instead, for example "system error 1234".
  if (message_.empty()) {
    message_ = "system error " + std::to_string(error_);
  }
}

CComPort::~CComPort() { Close(); }

void CComPort::requireOpen() const {
  if (handle_ == CLOSED) {
    raise(ERROR_INVALID_HANDLE);
  }
}

// Share mode 0 opens the device exclusively, so a second Open of a device that is already held
// fails. Close runs first, so one object can open device after device, as the scan does.
void CComPort::Open(const std::string& device, uint32_t baudRate, Parity parity, uint8_t dataBits,
                    StopBits stopBits, FlowControl) {
  Close();
  device_ = device;
  HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    raise(::GetLastError());
  }
  // The handle is stored before the line is configured, so a failure in GetCommState or
  // SetCommState throws with the port still open. The scan's catch block closes it.
  handle_ = reinterpret_cast<std::intptr_t>(h);
  modemLines_ = true;
  // The current state is read first, so every DCB field that is not set here keeps the driver's
  // value.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) {
    raise(::GetLastError());
  }
  dcb.BaudRate = baudRate;
  dcb.ByteSize = dataBits;
  // Any parity other than Odd or Even becomes no parity, and any stop-bit setting other than Two
  // becomes one stop bit.
  dcb.Parity = parity == Parity::Odd ? ODDPARITY : parity == Parity::Even ? EVENPARITY : NOPARITY;
  dcb.StopBits = stopBits == StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
  // All hardware and XON/XOFF handshakes are turned off, so writes never wait on CTS or DSR and
  // the bytes 0x11 and 0x13 travel as data.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fDsrSensitivity = FALSE;
  if (!::SetCommState(h, &dcb)) {
    raise(::GetLastError());
  }
}

// Close can be called more than once and never throws, so the destructor and the scan can call it
// on a port that may already be closed.
void CComPort::Close() noexcept {
  if (handle_ == CLOSED) {
    return;
  }
  ::CloseHandle(handleOf(handle_));
  handle_ = CLOSED;
}

// With the interval and the multiplier at 0, a read waits at most readTotal milliseconds and then
// returns whatever bytes have arrived.
void CComPort::ApplyTimeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal,
                             uint32_t writeMultiplier, uint32_t writeTotal) {
  requireOpen();
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = readInterval;
  timeouts.ReadTotalTimeoutMultiplier = readMultiplier;
  timeouts.ReadTotalTimeoutConstant = readTotal;
  timeouts.WriteTotalTimeoutMultiplier = writeMultiplier;
  timeouts.WriteTotalTimeoutConstant = writeTotal;
  if (!::SetCommTimeouts(handleOf(handle_), &timeouts)) {
    raise(::GetLastError());
  }
}

void CComPort::SetQueueSizes(uint32_t inputSize, uint32_t outputSize) {
  requireOpen();
  if (!::SetupComm(handleOf(handle_), inputSize, outputSize)) {
    raise(::GetLastError());
  }
}

void CComPort::setModemLine(int line, bool on) {
  requireOpen();
  const DWORD function = line == LINE_RTS ? (on ? SETRTS : CLRRTS) : (on ? SETDTR : CLRDTR);
  if (!::EscapeCommFunction(handleOf(handle_), function)) {
    raise(::GetLastError());
  }
}

void CComPort::RaiseRts() { setModemLine(LINE_RTS, true); }
void CComPort::DropRts() { setModemLine(LINE_RTS, false); }
void CComPort::RaiseDtr() { setModemLine(LINE_DTR, true); }
void CComPort::DropDtr() { setModemLine(LINE_DTR, false); }

void CComPort::DiscardInput() {
  requireOpen();
  if (!::PurgeComm(handleOf(handle_), PURGE_RXCLEAR)) {
    raise(::GetLastError());
  }
}

void CComPort::DiscardOutput() {
  requireOpen();
  if (!::PurgeComm(handleOf(handle_), PURGE_TXCLEAR)) {
    raise(::GetLastError());
  }
}

// A time-out is not a failure: the call succeeds with done below count, and with 0 if nothing
// arrived.
uint32_t CComPort::Read(void* buffer, uint32_t count) {
  requireOpen();
  DWORD done = 0;
  if (!::ReadFile(handleOf(handle_), buffer, count, &done, nullptr)) {
    raise(::GetLastError());
  }
  return done;
}

// done can be less than count when the write time-out expires first.
uint32_t CComPort::Write(const void* buffer, uint32_t count) {
  requireOpen();
  DWORD done = 0;
  if (!::WriteFile(handleOf(handle_), buffer, count, &done, nullptr)) {
    raise(::GetLastError());
  }
  return done;
}

// A non-empty list in the variable replaces the numbered scan. Entries of the form COMn, in any
// letter case, are mapped to the device namespace, and every other entry is kept as written.
std::vector<std::string> SerialPortNames() {
  const char* list = std::getenv(SERIAL_PORTS_VARIABLE);
  if (list != nullptr && *list != '\0') {
    std::vector<std::string> names = splitPortList(list);
    for (std::string& name : names) {
      name = comDevicePath(name);
    }
    return names;
  }
  std::vector<std::string> names;
  for (int n = 1; n <= static_cast<int>(MAX_SERIAL_PORTS); ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", n);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace icdserver
