// The ICD's line over TCP: tcp: entries in ICD_SERIAL_PORTS, the scan over
// them, and a connection that breaks while a frame is under way.
#include "server/icdlink/tcp_port.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "server/icdlink/frames.h"
#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/icd_operations.h"
#include "tests/support/scripted_link.h"

namespace icdserver {
namespace {

using testing::Bytes;
using testing::recordedPauses;
using testing::ScriptedIcd;

TEST(TcpEntry, ReadsHostAndPort) {
  struct Case {
    const char* name;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"tcp:127.0.0.1:7000", true, "127.0.0.1", 7000},
      {"tcp:labhost:7000", true, "labhost", 7000},
      {"tcp:[::1]:7000", true, "::1", 7000},
      {"tcp:labhost:0", false, "", 0},
      {"tcp:labhost", false, "", 0},
      {"tcp:::1:7000", false, "", 0},
      {"TCP:labhost:7000", false, "", 0},
      {"/dev/ttyUSB0", false, "", 0},
  };
  for (const Case& c : cases) {
    m16net::Endpoint endpoint;
    EXPECT_EQ(parseTcpEntry(c.name, endpoint), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(endpoint.host, c.host);
      EXPECT_EQ(endpoint.port, c.port);
    }
  }
}

/// A port nothing listens on (just closed).
int refusedPort() {
  m16net::TcpListener listener;
  EXPECT_TRUE(listener.listen("127.0.0.1", 0, nullptr));
  return listener.local().port;
}

TEST(TcpPort, ARefusedConnectionFailsToOpenAndEveryOperationOfAClosedPortRaises) {
  CTcpPort port;
  const std::string name = "tcp:127.0.0.1:" + std::to_string(refusedPort());
  EXPECT_THROW(port.Open(name, 115200, Parity::None, 8, StopBits::One, FlowControl::None), CSerialException);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.device(), name);
  EXPECT_THROW(port.Open("tcp:nowhere", 115200, Parity::None, 8, StopBits::One, FlowControl::None),
               CSerialException);
  uint8_t byte = 0;
  EXPECT_THROW(port.Read(&byte, 1), CSerialException);
  EXPECT_THROW(port.Write(&byte, 1), CSerialException);
  EXPECT_THROW(port.RaiseDtr(), CSerialException);
  EXPECT_THROW(port.DiscardInput(), CSerialException);
}

class TcpLinkTest : public testing::ScriptedLink {
 protected:
  TcpLinkTest() : ScriptedLink(ScriptedIcd::Line::Tcp) {}

  void TearDown() override {
    unsetenv(SERIAL_PORTS_VARIABLE);
    ScriptedLink::TearDown();
  }
};

// Over TCP the scan behaves as on serial ports: a refused connection and an
// entry that is no tcp:HOST:PORT are skipped (the latter with a word), and
// the ICD is found by its probe answer after the same pauses.
TEST_F(TcpLinkTest, TheScanSkipsARefusedPortAndFindsTheIcdByItsProbeAnswer) {
  Bytes answer = icdsim::probeAnswer();
  answer.push_back(0x55);  // dropped by the discard after the probe
  icd.probe(answer).exchange(0x6C, {}, 0x93, {'U'});
  icd.start();
  const std::string list = "tcp:127.0.0.1:" + std::to_string(refusedPort()) + ":tcp:nowhere;" + icd.path();
  setenv(SERIAL_PORTS_VARIABLE, list.c_str(), 1);
  EXPECT_EQ(capture([&] { EXPECT_EQ(IcdFindAndOpen(), 0); }), 0);
  EXPECT_NE(console.find("Looking for the ICD on 3 serial port(s)...\n"), std::string::npos) << console;
  EXPECT_NE(console.find("ICD found on " + icd.path() + ".\n"), std::string::npos) << console;
  EXPECT_EQ(errors, "ICD_SERIAL_PORTS: 'tcp:nowhere' is not tcp:HOST:PORT; skipped\n");
  EXPECT_EQ(recordedPauses(), (std::vector<int>{PROBE_PULSE_MS, PROBE_PULSE_MS, FOUND_SETTLE_MS}));
  EXPECT_EQ(icdPort.device(), icd.path());
  EXPECT_EQ(IcdQueryHalted(), 0);
  expectScriptDone();
}

// A serial server that goes away in the middle of an answer frame: the read
// fails at once and the process ends as after four failed attempts, without
// the retries' pauses.
TEST_F(TcpLinkTest, AConnectionDroppedInTheMiddleOfAnAnswerIsFatal) {
  icd.request(0x6C).send({0x68, 0x93, 0x01}).hangUp();
  connect();
  const int status = capture([] { IcdQueryHalted(); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(errors, "receive date Error,Please check and try again!\n");
  EXPECT_EQ(recordedPauses(), std::vector<int>{LEAD_BYTE_PAUSE_MS});
  expectScriptDone();
}

TEST_F(TcpLinkTest, AConnectionDroppedBeforeTheAcknowledgementIsFatal) {
  icd.expect({0x68, 0x6C, 0x00, 0xD4, 0x2B, 0x16}).hangUp();
  connect();
  EXPECT_EQ(capture([] { IcdSendFrame(0x6C, 0, nullptr); }), -1);
  EXPECT_EQ(errors, "send date Error,Please check and try again!\n");
  expectScriptDone();
}

}  // namespace
}  // namespace icdserver
