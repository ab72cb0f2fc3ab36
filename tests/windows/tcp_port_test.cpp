// The ICD's line over TCP on Winsock: ICD_SERIAL_PORTS with COM names and
// tcp: entries, the scan past a refused port to an ICD behind a TCP port (a
// thread here plays it), and a connection that breaks in the middle of an
// answer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/net.h"
#include "server/icdlink/frames.h"
#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/link_timing.h"
#include "sim/device_frames.h"
#include "tests/support/server_exit_trap.h"

namespace icdserver {
namespace {

using icdsim::Bytes;

/// An ICD behind a TCP port, on a thread: answers the probe and one halted
/// query, or (hangUp) sends half of the answer and closes the connection.
class TcpIcd {
 public:
  explicit TcpIcd(bool hangUp) {
    listening_ = listener_.listen("127.0.0.1", 0, nullptr);
    name_ = "tcp:" + m16net::endpointText(listener_.local());
    thread_ = std::thread([this, hangUp] { serve(hangUp); });
  }
  ~TcpIcd() { thread_.join(); }
  bool listening() const { return listening_; }
  const std::string& name() const { return name_; }
  /// Empty when every expected byte came.
  std::string failure() const { return failure_; }

 private:
  bool expect(m16net::TcpStream& host, const Bytes& bytes) {
    Bytes got;
    while (got.size() < bytes.size()) {
      char chunk[64];
      const long n = host.receive(chunk, bytes.size() - got.size(), 5000);
      if (n <= 0) {
        failure_ = "waited in vain for " + std::to_string(bytes.size()) + " bytes";
        return false;
      }
      got.insert(got.end(), chunk, chunk + n);
    }
    if (got != bytes) {
      failure_ = "unexpected bytes";
      return false;
    }
    return true;
  }
  void send(m16net::TcpStream& host, const Bytes& bytes) {
    host.sendAll(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 5000);
  }
  void serve(bool hangUp) {
    const m16net::Handle handle = listener_.handle();
    bool ready = false;
    if (m16net::waitReadable(&handle, &ready, 1, 10000) != 1) {
      failure_ = "no connection";
      return;
    }
    m16net::TcpStream host = listener_.accept();
    if (!expect(host, {icdsim::PROBE})) {
      return;
    }
    send(host, icdsim::probeAnswer());
    if (!expect(host, icdsim::buildFrame(0x6C))) {
      return;
    }
    send(host, {icdsim::ACK});
    const Bytes answer = icdsim::buildFrame(0x93, {'U'});
    if (hangUp) {
      send(host, Bytes(answer.begin(), answer.begin() + 3));
      host.close();
      return;
    }
    send(host, answer);
    if (expect(host, {icdsim::ACK})) {
      send(host, {icdsim::ACK});
    }
  }

  m16net::TcpListener listener_;
  bool listening_ = false;
  std::string name_;
  std::string failure_;
  std::thread thread_;
};

class TcpScan : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = linkTiming;
    pauses = 0;
    linkTiming.pause = [](int) { ++pauses; };
  }
  void TearDown() override {
    icdPort.Close();
    linkTiming = saved_;
    _putenv_s(SERIAL_PORTS_VARIABLE, "");
  }
  /// The scan over list; its console output in console.
  int scan(const std::string& list) {
    _putenv_s(SERIAL_PORTS_VARIABLE, list.c_str());
    ::testing::internal::CaptureStdout();
    const int result = IcdFindAndOpen();
    console = ::testing::internal::GetCapturedStdout();
    return result;
  }
  static std::string refusedPort() {
    m16net::TcpListener listener;
    listener.listen("127.0.0.1", 0, nullptr);
    return "tcp:127.0.0.1:" + std::to_string(listener.local().port);
  }

  static inline std::atomic<int> pauses{0};
  std::string console;

 private:
  LinkTiming saved_;
};

TEST_F(TcpScan, IcdSerialPortsNamesComPortsAndTcpEntries) {
  _putenv_s(SERIAL_PORTS_VARIABLE, "com7;tcp:127.0.0.1:7000:COM12;tcp:[::1]:7001");
  EXPECT_EQ(SerialPortNames(),
            (std::vector<std::string>{"\\\\.\\COM7", "tcp:127.0.0.1:7000", "\\\\.\\COM12", "tcp:[::1]:7001"}));
}

TEST_F(TcpScan, FindsTheIcdBehindATcpPortAfterARefusedOne) {
  TcpIcd icd(false);
  ASSERT_TRUE(icd.listening());
  EXPECT_EQ(scan(refusedPort() + ";" + icd.name()), 0);
  EXPECT_NE(console.find("ICD found on " + icd.name()), std::string::npos) << console;
  EXPECT_EQ(IcdQueryHalted(), 0);
  icdPort.Close();
  EXPECT_EQ(icd.failure(), "");
}

TEST_F(TcpScan, AConnectionBrokenInTheMiddleOfAnAnswerIsFatalAtOnce) {
  TcpIcd icd(true);
  ASSERT_TRUE(icd.listening());
  ASSERT_EQ(scan(icd.name()), 0);
  testing::ScopedExitTrap trap;
  ::testing::internal::CaptureStderr();
  int status = 0;
  try {
    IcdQueryHalted();
  } catch (const testing::ProcessExit& exit) {
    status = exit.status;
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(errors, "receive date Error,Please check and try again!\n");
  EXPECT_EQ(icd.failure(), "");
}

}  // namespace
}  // namespace icdserver
