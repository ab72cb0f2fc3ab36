// A remote ICD: the ICD's line carried over TCP, as a lab shares one
// debugger. On the ICD's side socat listens and passes the bytes to the
// ICD's terminal (here icdsim's), or icdsim listens itself; icdserver
// connects to that port (ICD_SERIAL_PORTS=tcp:HOST:PORT). The socat case is
// skipped where socat is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/net.h"
#include "tests/e2e/e2e_rig.h"

namespace e2e {
namespace {

std::string socatPath() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "socat";
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    start = end + 1;
  }
  return "";
}

/// The demo's session in a script: a breakpoint, a step, a write, a reset.
void expectDemoSession(Rig& rig, const std::string& dir) {
  Program client;
  const std::string script = dir + "/session.icd";
  std::ofstream(script) << "start 5\nbreak main.c:44\nrun\nnext\nset 0x20 9\nprint counter\nreset\nquit\n";
  ASSERT_TRUE(client.start(rig.clientArguments({"--batch", "-x", script})));
  EXPECT_EQ(client.finish(), 0) << client.out() << client.err();
  const std::string out = client.out();
  // Without the object the client's steps are the server's: one instruction.
  for (const char* expected : {"stopped at main.c:44 (breakpoint)\n", "stopped at main.c:44 (next)\n",
                               "counter = 9 (0x09) at 0x0020", "stopped at main.c:37 (reset)\n", "supply 5.0 V"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in:\n" << out;
  }
  EXPECT_EQ(rig.server.finish(), 0) << rig.server.err();
}

std::string tempDir(const char* name) {
  const std::string dir = ::testing::TempDir() + name + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// The lab's side as the README shows it: socat passes a TCP port to the
// ICD's terminal (here icdsim's); the server connects to it itself
// (ICD_SERIAL_PORTS=tcp:HOST:PORT), with nothing on its own side.
TEST(RemoteIcd, ASessionOverSocatOnTheLabSide) {
  const std::string socat = socatPath();
  if (socat.empty()) {
    GTEST_SKIP() << "socat is not installed";
  }
  const std::string dir = tempDir("e2e_remote_");
  const std::string tcpPort = std::to_string(icdclient::net::freeLoopbackPort());

  Rig rig;
  ASSERT_TRUE(rig.startSim(kFlat)) << rig.sim.error;
  Program labSide;
  ASSERT_TRUE(labSide.start({socat, "TCP-LISTEN:" + tcpPort + ",bind=127.0.0.1,reuseaddr",
                             "FILE:" + rig.pty + ",raw,echo=0"}))
      << labSide.error;
  // socat listens soon after it starts; the scan tries the port once.
  const std::string icd = "tcp:127.0.0.1:" + tcpPort;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (icdclient::net::loopbackPortIsFree(std::stoi(tcpPort)) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(rig.startServer(kFlat, icd)) << rig.server.error;
  expectDemoSession(rig, dir);
  EXPECT_NE(rig.server.out().find("ICD found on " + icd), std::string::npos) << rig.server.out();
  std::filesystem::remove_all(dir);
}

// icdsim serving TCP itself (--listen), as a lab's shared virtual ICD.
TEST(RemoteIcd, ASessionWithIcdsimListening) {
  const std::string dir = tempDir("e2e_listen_");
  Rig rig;
  ASSERT_TRUE(rig.start(kFlat, {"--listen", "127.0.0.1:0"})) << rig.sim.error << rig.server.error;
  ASSERT_EQ(rig.pty.rfind("tcp:127.0.0.1:", 0), 0u) << rig.pty;
  expectDemoSession(rig, dir);
  EXPECT_NE(rig.server.out().find("ICD found on " + rig.pty), std::string::npos) << rig.server.out();
  EXPECT_EQ(rig.sim.finish(), 0) << rig.sim.err();  // --exit-on-hangup: the server let the line go
  std::filesystem::remove_all(dir);
}

// A port where nothing listens is a port without an ICD: the scan goes on
// at once, and with nothing else to try the server ends as it does without
// any ICD.
TEST(RemoteIcd, ARefusedPortIsNoIcd) {
  m16net::TcpListener closed;
  ASSERT_TRUE(closed.listen("127.0.0.1", 0, nullptr));
  const std::string icd = "tcp:127.0.0.1:" + std::to_string(closed.local().port);
  closed.close();
  Rig rig;
  ASSERT_TRUE(rig.startServer(kFlat, icd)) << rig.server.error;
  Program client;
  ASSERT_TRUE(client.start(rig.clientArguments({"--batch", "--raw"})));
  const auto started = Clock::now();
  EXPECT_EQ(rig.server.finish(), 255) << rig.server.err();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10)) << "a refused port cost a time-out";
  EXPECT_NE(rig.server.err().find("Debugger No Find!"), std::string::npos) << rig.server.err();
  EXPECT_EQ(client.finish(), 1) << client.out() << client.err();
}

// The serial server hangs up in the middle of the session: the server's
// fatal message at once, "stoped$unexpected\n" to the IDE, status -1 (255).
TEST(RemoteIcd, AConnectionDroppedMidSessionEndsIt) {
  Rig rig;
  ASSERT_TRUE(rig.start(kFlat, {"--listen", "127.0.0.1:0", "--hang-up-after", "20"}))
      << rig.sim.error << rig.server.error;
  Program client;
  const std::string dir = tempDir("e2e_drop_");
  const std::string script = dir + "/session.icd";
  std::ofstream(script) << "start$5\nbreak$main.c$43\nrun\nregistery\n";
  ASSERT_TRUE(client.start(rig.clientArguments({"--batch", "--raw", "-x", script})));
  EXPECT_EQ(client.finish(), 1) << client.out() << client.err();
  EXPECT_NE(client.out().find("event: stoped$unexpected\\n\n"), std::string::npos) << client.out();
  EXPECT_EQ(rig.server.finish(), 255);
  EXPECT_NE(rig.server.err().find("send date Error,Please check and try again!"), std::string::npos)
      << rig.server.err();
  EXPECT_EQ(rig.server.err().find("send date Error\n"), std::string::npos) << "no retries on a closed line";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace e2e
