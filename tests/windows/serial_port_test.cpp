// The Win32 serial port as Wine runs it. Wine has no serial devices of ours:
// a COM port that does not exist must fail cleanly and at once, and the scan
// of COM1 to COM256 must end. When the harness (serial_pair.sh) has mapped a
// pair of linked pseudo-terminals to two COM ports, named in
// M16_WINE_COM_PAIR ("201,202"), bytes also cross between them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/icdlink/com_port.h"
#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/link_timing.h"

namespace icdserver {
namespace {

std::string comDevice(int number) { return "\\\\.\\COM" + std::to_string(number); }

void openRaw(CComPort& port, const std::string& device) {
  port.Open(device, 115200, Parity::None, 8, StopBits::One, FlowControl::None);
}

/// The error code Open raised; 0 when it opened.
uint32_t errorOfOpen(CComPort& port, const std::string& device) {
  try {
    openRaw(port, device);
  } catch (const CSerialException& e) {
    return e.error();
  }
  return 0;
}

// The harness maps no device to this number.
constexpr int MISSING_PORT = 250;

TEST(SerialPort, AMissingComPortFailsToOpenWithTheSystemErrorAndItsText) {
  CComPort port;
  try {
    openRaw(port, comDevice(MISSING_PORT));
    FAIL() << "COM" << MISSING_PORT << " opened";
  } catch (const CSerialException& e) {
    EXPECT_TRUE(e.error() == ERROR_FILE_NOT_FOUND || e.error() == ERROR_PATH_NOT_FOUND) << e.error();
    // The system's own text, not the fallback of an unknown code.
    EXPECT_STRNE(e.what(), "");
    EXPECT_EQ(std::string(e.what()).find("system error"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.device(), comDevice(MISSING_PORT));
}

TEST(SerialPort, AClosedPortRaisesOnEveryOperationButClose) {
  CComPort port;
  char byte = 0;
  const auto errorOf = [](auto operation) -> uint32_t {
    try {
      operation();
    } catch (const CSerialException& e) {
      return e.error();
    }
    return 0;
  };
  EXPECT_EQ(errorOf([&] { port.Read(&byte, 1); }), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(errorOf([&] { port.Write(&byte, 1); }), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(errorOf([&] { port.RaiseDtr(); }), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(errorOf([&] { port.DiscardInput(); }), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(errorOf([&] { port.ApplyTimeouts(0, 0, 100, 0, 100); }), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  port.Close();
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, AnExceptionWithoutACodeTakesTheLastError) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  const CSerialException e(0);
  EXPECT_EQ(e.error(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  char text[8];
  EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
  EXPECT_EQ(std::string(text), std::string(e.what()).substr(0, 7));
  EXPECT_FALSE(e.GetErrorMessage(text, 0));
}

TEST(SerialPort, TheScanTriesCom1ToCom256AndEndsWithNoPortOpen) {
  const std::vector<std::string> names = SerialPortNames();
  ASSERT_EQ(names.size(), 256u);
  EXPECT_EQ(names.front(), "\\\\.\\COM1");
  EXPECT_EQ(names.back(), "\\\\.\\COM256");

  // The probe's pauses are counted, not slept: a port that opens (a machine's
  // own COM1, a mapped pair) costs no time here.
  static int pauses = 0;
  pauses = 0;
  const LinkTiming saved = linkTiming;
  linkTiming.pause = [](int) { ++pauses; };
  ::testing::internal::CaptureStdout();
  const int result = IcdFindAndOpen();
  const std::string console = ::testing::internal::GetCapturedStdout();
  linkTiming = saved;
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(icdPort.IsOpen());
  EXPECT_NE(console.find("Looking for the ICD on 256 serial port(s)..."), std::string::npos) << console;
}

// ---- A pair of linked pseudo-terminals mapped to two COM ports -------------------

class ComPair : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pair = std::getenv("M16_WINE_COM_PAIR");
    int a = 0;
    int b = 0;
    if (pair == nullptr || std::sscanf(pair, "%d,%d", &a, &b) != 2) {
      GTEST_SKIP() << "no COM pair mapped (tests/windows/serial_pair.sh maps one)";
    }
    nearEnd = comDevice(a);
    farEnd = comDevice(b);
    openRaw(port, nearEnd);
    openRaw(other, farEnd);
    port.ApplyTimeouts(0, 0, 100, 0, 100);
    other.ApplyTimeouts(0, 0, 2000, 0, 2000);
  }

  std::string nearEnd;
  std::string farEnd;
  CComPort port;
  CComPort other;
};

TEST_F(ComPair, CarriesEveryByteValueUnchanged) {
  // Bytes a cooked line would translate or act on: CR, LF, XON, XOFF, ^C, ^D, DEL.
  const std::string bytes("\r\n\x11\x13\x03\x04\x7F\xDB\x00\xFF", 10);
  EXPECT_EQ(port.Write(bytes.data(), 10), 10u);
  char in[10] = {};
  EXPECT_EQ(other.Read(in, 10), 10u);
  EXPECT_EQ(std::string(in, 10), bytes);

  EXPECT_EQ(other.Write(bytes.data(), 10), 10u);
  port.ApplyTimeouts(0, 0, 2000, 0, 2000);
  EXPECT_EQ(port.Read(in, 10), 10u);
  EXPECT_EQ(std::string(in, 10), bytes);
}

TEST_F(ComPair, AReadEndsAtItsTimeOutWithWhatHasCome) {
  ASSERT_EQ(other.Write("ab", 2), 2u);
  char in[6] = {};
  EXPECT_EQ(port.Read(in, 6), 2u);
  EXPECT_EQ(std::string(in, 2), "ab");
  EXPECT_EQ(port.Read(in, 1), 0u);
}

TEST_F(ComPair, DiscardInputDropsWhatWasNotRead) {
  ASSERT_EQ(other.Write("stale", 5), 5u);
  ::Sleep(100);  // let the line deliver the bytes before they are dropped
  port.DiscardInput();
  port.DiscardOutput();
  ASSERT_EQ(other.Write("x", 1), 1u);
  char in[6] = {};
  EXPECT_EQ(port.Read(in, 6), 1u);
  EXPECT_EQ(in[0], 'x');
}

TEST_F(ComPair, APortHeldOpenIsNotShared) {
  CComPort third;
  EXPECT_NE(errorOfOpen(third, nearEnd), 0u);
  EXPECT_FALSE(third.IsOpen());
  port.Close();
  EXPECT_EQ(errorOfOpen(third, nearEnd), 0u);
  EXPECT_TRUE(third.IsOpen());
}

TEST_F(ComPair, QueueSizesAreTaken) { EXPECT_NO_THROW(port.SetQueueSizes(10000, 10000)); }

}  // namespace
}  // namespace icdserver
