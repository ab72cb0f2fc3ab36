// A stand-in for the icdserver program in tests of icdclient's --launch: it
// takes the server's command line, serves the fake session on the two ports
// until the connections close, and exits 0. With FAKE_DIR set it writes its
// process id (icdserver.pid) and its arguments and ICD_SERIAL_PORTS
// (icdserver.args) there. FAKE_RUN_FOREVER=1: "run" never stops by itself.
// FAKE_FAIL=icdserver: it fails before it listens, as icdserver does with a
// bad object.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "client/testing/fake_server.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("Command Parse Faile!\n", stderr);
    return 255;
  }
  if (const char* dir = std::getenv("FAKE_DIR")) {
    std::ofstream(std::string(dir) + "/icdserver.pid") << ::getpid() << "\n";
    std::ofstream args(std::string(dir) + "/icdserver.args");
    for (int i = 1; i < argc; ++i) {
      args << argv[i] << "\n";
    }
    const char* ports = std::getenv("ICD_SERIAL_PORTS");
    args << "ICD_SERIAL_PORTS=" << (ports != nullptr ? ports : "") << "\n";
  }
  if (const char* fail = std::getenv("FAKE_FAIL"); fail != nullptr && std::string(fail) == "icdserver") {
    std::puts("error: the object is malformed");
    std::fputs("the object is malformed\n", stderr);
    return 1;
  }
  using icdclient::testing::FakeServer;
  std::map<int, icdclient::testing::FakeResponse> responses = FakeServer::modelSession();
  if (const char* forever = std::getenv("FAKE_RUN_FOREVER"); forever != nullptr && *forever == '1') {
    responses[341] = {{"ok\n"}, {"run$client\n"}, 0, false, false};
  }
  FakeServer server(std::atoi(argv[1]), std::atoi(argv[2]), responses);
  if (!server.listening()) {
    std::fputs("Socket Communicate Failed!\n", stderr);
    return 255;
  }
  std::puts("Start Debugger Success!");
  std::fflush(stdout);
  std::fputs("a line on standard error\n", stderr);
  if (!server.waitConnected(10000)) {
    std::fputs("Socket Communicate Failed!\n", stderr);
    return 255;
  }
  while (!server.finished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
