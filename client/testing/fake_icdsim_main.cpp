// A stand-in for icdsim in tests of icdclient's --sim: prints a path as the
// first line of its output and waits to be ended. With FAKE_DIR set it
// writes its process id (icdsim.pid) and arguments (icdsim.args) there.
// FAKE_FAIL=icdsim: it fails at once, as icdsim does with a bad object.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (const char* dir = std::getenv("FAKE_DIR")) {
    std::ofstream(std::string(dir) + "/icdsim.pid") << ::getpid() << "\n";
    std::ofstream args(std::string(dir) + "/icdsim.args");
    for (int i = 1; i < argc; ++i) {
      args << argv[i] << "\n";
    }
  }
  if (const char* fail = std::getenv("FAKE_FAIL"); fail != nullptr && std::string(fail) == "icdsim") {
    std::fputs("icdsim: the object is malformed\n", stderr);
    return 1;
  }
  std::puts("/dev/pts/fake");
  std::fflush(stdout);
  for (;;) {
    ::pause();
  }
}
