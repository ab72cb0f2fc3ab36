// The scan for the ICD over the device paths of ICD_SERIAL_PORTS, the
// entries of that list, and the order in which it tries a machine's serial
// devices.
#include "server/icdlink/icd_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "server/icdlink/icd_operations.h"
#include "tests/support/scripted_link.h"

namespace icdserver {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::Bytes;
using testing::recordedPauses;
using testing::ScriptedIcd;

// A list as the ports variable would hold it, and the entries splitPortList must return for it, in
// order.
struct ListCase {
  const char* list;
  std::vector<std::string> paths;
};

// Runs of separators and a trailing one yield no empty entries, and ';' splits like ':'. A tcp:
// entry keeps its inner ':' only in the tcp:HOST:PORT form, with a bracketed IPv6 host taken
// whole. An entry that is not in that form ends at the next separator.
TEST(SplitPortList, TakesTheEntriesInOrderAndSkipsEmptyOnes) {
  const ListCase cases[] = {
      {"/dev/ttyUSB0", {"/dev/ttyUSB0"}},
      {"/dev/ttyUSB1:/dev/pts/3", {"/dev/ttyUSB1", "/dev/pts/3"}},
      {"::/dev/a::/dev/b:", {"/dev/a", "/dev/b"}},
      {"", {}},
      {":", {}},
      {"COM3;COM12;", {"COM3", "COM12"}},
      {"tcp:127.0.0.1:7000", {"tcp:127.0.0.1:7000"}},
      {"/dev/ttyUSB0:tcp:labhost:7000:/dev/ttyS0", {"/dev/ttyUSB0", "tcp:labhost:7000", "/dev/ttyS0"}},
      {"tcp:[::1]:7000;COM3", {"tcp:[::1]:7000", "COM3"}},
      {"tcp:[fe80::1:2]:9:tcp:a:1", {"tcp:[fe80::1:2]:9", "tcp:a:1"}},
      // Entries that are no tcp:HOST:PORT end at the next separator (and
      // cannot be opened).
      {"tcp:labhost:/dev/ttyS0", {"tcp:labhost", "/dev/ttyS0"}},
      {"tcp:labhost:70x0:COM1", {"tcp:labhost:70x0", "COM1"}},
      {"tcp:[::1", {"tcp:[::1"}},
      {"tcp:", {"tcp:"}},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(splitPortList(c.list), c.paths) << c.list;
  }
  // 300 entries, each followed by ':'; the result is cut at MAX_SERIAL_PORTS rather than refused.
  std::string many;
  for (int i = 0; i < 300; ++i) {
    many += "/dev/x:";
  }
  EXPECT_EQ(splitPortList(many).size(), MAX_SERIAL_PORTS);
}

// Only "COM" followed by digits gets the device prefix, upper-cased ("com12" becomes \\.\COM12).
// An already prefixed path, a bare "COM", a trailing non-digit and a tcp: entry all pass through
// unchanged.
TEST(ComDevicePath, NamesAComPortByItsDevicePath) {
  EXPECT_EQ(comDevicePath("COM7"), "\\\\.\\COM7");
  EXPECT_EQ(comDevicePath("com12"), "\\\\.\\COM12");
  EXPECT_EQ(comDevicePath("\\\\.\\COM3"), "\\\\.\\COM3");
  EXPECT_EQ(comDevicePath("COM"), "COM");
  EXPECT_EQ(comDevicePath("COM1x"), "COM1x");
  EXPECT_EQ(comDevicePath("tcp:127.0.0.1:7000"), "tcp:127.0.0.1:7000");
}

// Numbers sort by value, not by text: "ttyUSB01" (1) sits between ttyUSB0 and ttyUSB9, and
// ttyUSB10 comes after ttyUSB9. Names without a number ("tty", "ttyS"), the lock file "cuaU0.lock"
// and the other families ("null", "pts", "tty1", "ttyprintk") are dropped.
TEST(SelectSerialDevices, AdaptersFirstBuiltInPortsLastEachByNumber) {
  const std::vector<std::string> names = {
      "ttyS10", "null",  "ttyS2",       "ttyUSB10", "ttyUSB0",        "ttyACM0", "tty",  "ttyS",
      "tty1",   "pts",   "cuaU0.lock",  "cuaU0",    "cu.usbserial-1", "ttyAMA0", "ttyS0", "ttyUSB9",
      "ttyprintk", "rfcomm0", "ttyUSB01",
  };
  const std::vector<std::string> expected = {
      "ttyUSB0", "ttyUSB01", "ttyUSB9", "ttyUSB10", "ttyACM0", "cu.usbserial-1", "cuaU0",
      "ttyAMA0", "rfcomm0",  "ttyS0",   "ttyS2",    "ttyS10",
  };
  EXPECT_EQ(selectSerialDevices(names), expected);

  // With 300 ports the cut comes after the sort by number, so the lowest numbers are kept: ttyS0
  // first and ttyS255 last.
  std::vector<std::string> lots;
  for (int i = 0; i < 300; ++i) {
    lots.push_back("ttyS" + std::to_string(i));
  }
  const std::vector<std::string> kept = selectSerialDevices(lots);
  ASSERT_EQ(kept.size(), MAX_SERIAL_PORTS);
  EXPECT_EQ(kept.front(), "ttyS0");
  EXPECT_EQ(kept.back(), "ttyS255");
}

class IcdScanTest : public testing::ScriptedLink {
 protected:
  // Unsetting the variable keeps this test's list from reaching a later scan.
  void TearDown() override {
    unsetenv(SERIAL_PORTS_VARIABLE);
    ScriptedLink::TearDown();
  }

  // Each path is followed by ':'. The final one is an empty entry, which splitPortList skips. The
  // scan's stdout is captured into console for the message checks.
  int scan(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& p : paths) {
      list += p + ":";
    }
    setenv(SERIAL_PORTS_VARIABLE, list.c_str(), 1);
    CaptureStdout();
    const int result = IcdFindAndOpen();
    console = GetCapturedStdout();
    return result;
  }

  // Collects, one byte at a time, whatever the scan wrote to the port whose master side is fd.
  static Bytes drain(int fd) {
    Bytes bytes;
    uint8_t b = 0;
    while (::read(fd, &b, 1) == 1) {
      bytes.push_back(b);
    }
    return bytes;
  }

  std::string console;
};

// The list, in order: a path that cannot open, /dev/null (no line settings), a silent
// pseudo-terminal, a device answering one byte short, a port already held open, the ICD, and a
// port after it. The scan must stop at the ICD.
TEST_F(IcdScanTest, TakesTheFirstPortThatAnswersTheProbe) {
  icdsim::PseudoTerminal silent;
  ASSERT_TRUE(silent.open());
  ScriptedIcd fiveBytes;
  ASSERT_TRUE(fiveBytes.ok());
  // The probe answer without its last byte, so this device never gives the full answer.
  Bytes five = icdsim::probeAnswer();
  five.pop_back();
  fiveBytes.probe(five);
  fiveBytes.start();
  icdsim::PseudoTerminal held;
  ASSERT_TRUE(held.open());
  // holder keeps held's slave open before the scan reaches it.
  CComPort holder;
  holder.Open(held.slavePath(), 115200, Parity::None, 8, StopBits::One, FlowControl::None);
  icdsim::PseudoTerminal after;
  ASSERT_TRUE(after.open());
  // The ICD answers with two extra bytes, which must not spoil the first exchange.
  Bytes answer = icdsim::probeAnswer();
  answer.push_back(0x68);
  answer.push_back(0x55);
  // After the probe the script expects one status query (0x6C, answered 0x93 with 'U'); the
  // IcdQueryHalted call after the scan makes it.
  icd.probe(answer).exchange(0x6C, {}, 0x93, {'U'});
  icd.start();

  ASSERT_EQ(scan({"/nonexistent/ttyUSB0", "/dev/null", silent.slavePath(), fiveBytes.path(), held.slavePath(),
                  icd.path(), after.slavePath()}),
            0);
  EXPECT_TRUE(icdPort.IsOpen());
  EXPECT_EQ(icdPort.device(), icd.path());
  EXPECT_EQ(IcdQueryHalted(), 0);
  expectScriptDone();
  EXPECT_TRUE(fiveBytes.finished()) << fiveBytes.failure();

  // Each live port before the ICD's saw one probe byte after its DTR pulse;
  // the ones that fail to open or to take the line settings cost nothing.
  EXPECT_EQ(drain(silent.master()), Bytes{0xDB});
  EXPECT_EQ(drain(held.master()), Bytes{});
  EXPECT_EQ(drain(after.master()), Bytes{});
  // Three ports are probed (silent, fiveBytes, the ICD), each with two PROBE_PULSE_MS pauses, and
  // FOUND_SETTLE_MS follows the ICD's answer: 3 x 2 + 1 = 7 pauses.
  const std::vector<int> scanPauses(recordedPauses().begin(), recordedPauses().begin() + 7);
  EXPECT_EQ(scanPauses, (std::vector<int>{200, 200, 200, 200, 200, 200, 100}));
  // The count includes all seven listed entries, also those that never open.
  EXPECT_NE(console.find("Looking for the ICD on 7 serial port(s)...\n"), std::string::npos) << console;
  EXPECT_NE(console.find("ICD found on " + icd.path()), std::string::npos) << console;
}

// When nothing answers, the result is -1 and icdPort is closed. The silent port still got its
// single probe byte.
TEST_F(IcdScanTest, EndsWithNoPortOpenWhenNothingAnswers) {
  icdsim::PseudoTerminal silent;
  ASSERT_TRUE(silent.open());
  EXPECT_EQ(scan({"/nonexistent/ttyACM0", "/dev/null", silent.slavePath()}), -1);
  EXPECT_FALSE(icdPort.IsOpen());
  EXPECT_EQ(drain(silent.master()), Bytes{0xDB});
}

}  // namespace
}  // namespace icdserver
