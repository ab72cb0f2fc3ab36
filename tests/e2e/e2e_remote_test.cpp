// A remote ICD: the ICD's line carried over TCP with socat, as a lab shares
// one debugger. On the ICD's side socat listens and passes the bytes to the
// ICD's terminal (here icdsim's); on the server's side socat makes a local
// pseudo-terminal and connects it to the other end; icdserver opens that one
// as its serial port. Skipped where socat is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

TEST(RemoteIcd, ASessionOverSocat) {
  const std::string socat = socatPath();
  if (socat.empty()) {
    GTEST_SKIP() << "socat is not installed";
  }
  const std::string dir = ::testing::TempDir() + "e2e_remote_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string localPort = dir + "/icd";
  const std::string tcpPort = std::to_string(icdclient::net::freeLoopbackPort());

  Rig rig;
  ASSERT_TRUE(rig.startSim(kFlat)) << rig.sim.error;
  Program icdSide;
  ASSERT_TRUE(icdSide.start({socat, "TCP-LISTEN:" + tcpPort + ",bind=127.0.0.1,reuseaddr",
                             "FILE:" + rig.pty + ",raw,echo=0"}))
      << icdSide.error;
  // TCP first: the local terminal's link appears once the connection is made.
  Program serverSide;
  ASSERT_TRUE(serverSide.start({socat, "TCP:127.0.0.1:" + tcpPort + ",retry=200,interval=0.05",
                                "PTY,link=" + localPort + ",raw,echo=0"}))
      << serverSide.error;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!std::filesystem::exists(localPort) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(localPort)) << icdSide.err() << serverSide.err();

  ASSERT_TRUE(rig.startServer(kFlat, localPort)) << rig.server.error;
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
  EXPECT_NE(rig.server.out().find("ICD found on " + localPort), std::string::npos) << rig.server.out();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace e2e
