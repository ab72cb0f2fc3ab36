// The termios serial port on pseudo-terminals and on things that are not
// serial ports.
#include "server/icdlink/com_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/pty.h"

namespace icdserver {
namespace {

void openRaw(CComPort& port, const std::string& path) {
  port.Open(path, 115200, Parity::None, 8, StopBits::One, FlowControl::None);
}

uint32_t errorOfOpen(CComPort& port, const std::string& path) {
  try {
    openRaw(port, path);
  } catch (const CSerialException& e) {
    return e.error();
  }
  return 0;
}

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.open()) << pty.error(); }

  void fromDevice(const std::string& bytes) {
    ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  icdsim::PseudoTerminal pty;
  CComPort port;
};

TEST_F(ComPortTest, CarriesEveryByteValueUnchanged) {
  openRaw(port, pty.slavePath());
  port.ApplyTimeouts(0, 0, 2000, 0, 2000);
  // Bytes a cooked line would translate or act on: CR, LF, XON, XOFF, ^C, ^D, DEL.
  const std::string controlBytes("\r\n\x11\x13\x03\x04\x7F\xDB\x00\xFF", 10);
  fromDevice(controlBytes);
  char in[10] = {};
  EXPECT_EQ(port.Read(in, 10), 10u);
  EXPECT_EQ(std::string(in, 10), controlBytes);

  EXPECT_EQ(port.Write(controlBytes.data(), 10), 10u);
  char out[16] = {};
  ssize_t got = 0;
  for (int i = 0; i < 200 && got < 10; ++i) {
    const ssize_t n = ::read(pty.master(), out + got, sizeof out - static_cast<size_t>(got));
    if (n > 0) {
      got += n;
    } else {
      ::usleep(5000);
    }
  }
  EXPECT_EQ(std::string(out, static_cast<size_t>(got)), controlBytes);
}

TEST_F(ComPortTest, AReadEndsAtItsTimeOutWithWhatHasCome) {
  openRaw(port, pty.slavePath());
  port.ApplyTimeouts(0, 0, 100, 0, 100);
  fromDevice("ab");
  char in[6] = {};
  EXPECT_EQ(port.Read(in, 6), 2u);
  EXPECT_EQ(port.Read(in, 1), 0u);
}

TEST_F(ComPortTest, DiscardInputDropsWhatWasNotRead) {
  openRaw(port, pty.slavePath());
  port.ApplyTimeouts(0, 0, 100, 0, 100);
  fromDevice("stale");
  ::usleep(20000);  // let the line deliver the bytes before they are dropped
  port.DiscardInput();
  port.DiscardOutput();
  fromDevice("x");
  char in[6] = {};
  EXPECT_EQ(port.Read(in, 6), 1u);
  EXPECT_EQ(in[0], 'x');
}

TEST_F(ComPortTest, ModemLinesOfAPseudoTerminalAreNoOperations) {
  openRaw(port, pty.slavePath());
  EXPECT_NO_THROW({
    port.RaiseRts();
    port.DropRts();
    port.RaiseDtr();
    port.DropDtr();
    port.SetQueueSizes(10000, 10000);
  });
}

TEST_F(ComPortTest, APortHeldByAnotherIsNotShared) {
  openRaw(port, pty.slavePath());
  CComPort other;
  EXPECT_EQ(errorOfOpen(other, pty.slavePath()), static_cast<uint32_t>(EBUSY));
  EXPECT_FALSE(other.IsOpen());  // the scan then leaves the device's lines alone
  port.Close();
  EXPECT_EQ(errorOfOpen(other, pty.slavePath()), 0u);
  EXPECT_TRUE(other.IsOpen());
}

TEST_F(ComPortTest, FailuresRaiseTheSystemErrorAndItsText) {
  EXPECT_EQ(errorOfOpen(port, "/nonexistent/ttyUSB0"), static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(port.IsOpen());

  // Opens, but is no terminal: the port stays open after the failure.
  EXPECT_EQ(errorOfOpen(port, "/dev/null"), static_cast<uint32_t>(ENOTTY));
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  port.Close();  // closing twice is harmless

  char byte = 0;
  try {
    port.Read(&byte, 1);
    ADD_FAILURE() << "a closed port read";
  } catch (const CSerialException& e) {
    EXPECT_EQ(e.error(), static_cast<uint32_t>(EBADF));
    EXPECT_STREQ(e.what(), std::strerror(EBADF));
    char text[8];
    EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
    EXPECT_EQ(std::string(text), std::string(std::strerror(EBADF)).substr(0, 7));
    EXPECT_FALSE(e.GetErrorMessage(text, 0));
  }

  errno = EACCES;
  EXPECT_EQ(CSerialException(0).error(), static_cast<uint32_t>(EACCES));  // 0 takes the current error
}

}  // namespace
}  // namespace icdserver
