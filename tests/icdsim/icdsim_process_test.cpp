// icdsim as a process, driven over its pseudo-terminal (or its TCP port) by a
// raw host written here: its first line, its link, its ends, its command
// line, and a debug session in frames (run to the break cell, halt, step,
// the save area, EEPROM).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/net.h"
#include "objlib/coff_writer.h"
#include "sim/device_frames.h"
#include "tests/support/child_process.h"

namespace icdserver::testing {
namespace {

using icdsim::Bytes;
constexpr uint8_t U = 'U';

/// The host's end of the line, raw.
class HostLine {
 public:
  /// A terminal's path, or tcp:HOST:PORT.
  explicit HostLine(const std::string& path) {
    if (path.rfind("tcp:", 0) == 0) {
      m16net::Endpoint endpoint;
      m16net::TcpStream stream;
      if (m16net::parseEndpoint(path.substr(4), endpoint) && stream.connect(endpoint.host, endpoint.port, 5000, nullptr)) {
        fd_ = ::dup(static_cast<int>(stream.handle()));
      }
      return;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~HostLine() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return fd_ >= 0; }

  void send(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  /// True once the other end has closed the line (within timeoutMs).
  bool closedByPeer(int timeoutMs = 5000) {
    pollfd p{fd_, POLLIN, 0};
    uint8_t byte = 0;
    return ::poll(&p, 1, timeoutMs) == 1 && ::read(fd_, &byte, 1) == 0;
  }
  /// Up to n bytes, as many as come within timeoutMs.
  Bytes read(size_t n, int timeoutMs = 5000) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 20);
      uint8_t byte = 0;
      if (::read(fd_, &byte, 1) == 1) got.push_back(byte);
    }
    return got;
  }
  /// A request and its answers (each ACKed and its echo read): the answers' data.
  std::vector<Bytes> exchange(uint8_t code, const Bytes& data = {}, int answers = 1) {
    send(icdsim::buildFrame(code, data));
    std::vector<Bytes> result;
    EXPECT_EQ(read(1).size(), 1u) << "no acknowledgement of " << int(code);
    for (int i = 0; i < answers; ++i) {
      const Bytes head = read(3);
      if (head.size() != 3) {
        ADD_FAILURE() << "no answer to " << int(code);
        return result;
      }
      const Bytes rest = read(head[2] + 3u);
      Bytes frame = head;
      frame.insert(frame.end(), rest.begin(), rest.end());
      Bytes body(frame.begin() + 3, frame.begin() + 3 + head[2]);
      EXPECT_EQ(frame, icdsim::buildFrame(head[1], body));
      EXPECT_EQ(head[1], i == 0 ? 0xFF - code : head[1]);
      send({icdsim::ACK});
      EXPECT_EQ(read(1), Bytes{icdsim::ACK});
      result.push_back(body);
    }
    return result;
  }
  void writeData(uint16_t address, const Bytes& bytes) {
    EXPECT_EQ(exchange(0x33, {uint8_t(address), uint8_t(address >> 8), uint8_t(bytes.size())}), std::vector<Bytes>{{U}});
    EXPECT_EQ(exchange(0x39, bytes, 2), (std::vector<Bytes>{{U}, {U}}));
  }
  uint8_t readData(uint16_t address) {
    const auto answers = exchange(0x35, {uint8_t(address), uint8_t(address >> 8), 1}, 2);
    return answers.size() == 2 && answers[1].size() == 2 ? answers[1][1] : 0xEE;
  }
  uint8_t reg(uint8_t code) {
    const auto answers = exchange(code);
    return answers.size() == 1 && answers[0].size() == 2 ? answers[0][1] : 0xEE;
  }
  int pc() { return reg(0xAA) << 8 | reg(0xAB); }
  /// Queries until the target reports halted (true) or the wait ends.
  bool waitHalted(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (exchange(0x6C) == std::vector<Bytes>{{U}}) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "icdsim_" + std::to_string(::getpid()) + "_" + name;
}

TEST(IcdsimProcess, PrintsThePathAloneMakesTheLinkAndEndsCleanlyOnSignals) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string link = tempPath("link");
    ChildProcess sim({ICDSIM_BINARY, "--link", link});
    const std::optional<std::string> path = sim.firstLine();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->rfind("/dev/", 0), 0u) << *path;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), *path);
    HostLine host(link);
    ASSERT_TRUE(host.ok());
    host.send({icdsim::PROBE});
    EXPECT_EQ(host.read(6), icdsim::probeAnswer());
    sim.signal(signal);
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
    EXPECT_EQ(sim.err(), "");
    EXPECT_EQ(sim.out(), *path + "\n");
  }
}

TEST(IcdsimProcess, ReplacesOrRemovesNoLinkItDoesNotOwn) {
  namespace fs = std::filesystem;
  const std::string link = tempPath("shared_link");
  ChildProcess first({ICDSIM_BINARY, "--link", link});
  const std::string terminal = first.firstLine().value_or("");
  ASSERT_EQ(fs::read_symlink(link).string(), terminal);

  // A second icdsim with the same link leaves the first one's alone.
  ChildProcess second({ICDSIM_BINARY, "--link", link});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(second.err(), "icdsim: " + link + ": a link to " + terminal + " is already there; it is not replaced\n");
  EXPECT_EQ(fs::read_symlink(link).string(), terminal);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));

  // A link of the user's stays, even one that names nothing.
  const std::string mine = tempPath("mine");
  for (const std::string& target : {mine, std::string("/nowhere/at/all")}) {
    std::ofstream(mine) << "mine";
    fs::create_symlink(target, link);
    ChildProcess refused({ICDSIM_BINARY, "--link", link});
    EXPECT_EQ(refused.wait(), 1) << target;
    EXPECT_EQ(fs::read_symlink(link).string(), target);
    fs::remove(link);
  }

  // The stale link of an icdsim that could not remove it (a terminal that is
  // gone) is replaced. At the end, a link that someone else took since stays.
  const std::string gone = (fs::path(terminal).parent_path() / "4000000").string();
  ASSERT_FALSE(fs::exists(gone));
  fs::create_symlink(gone, link);
  ChildProcess third({ICDSIM_BINARY, "--link", link});
  const std::string thirdTerminal = third.firstLine().value_or("");
  EXPECT_EQ(fs::read_symlink(link).string(), thirdTerminal);
  fs::remove(link);
  fs::create_symlink(mine, link);
  third.signal(SIGTERM);
  EXPECT_EQ(third.wait(), 0);
  EXPECT_EQ(fs::read_symlink(link).string(), mine);
  fs::remove(link);
  fs::remove(mine);
}

TEST(IcdsimProcess, ServesOneHostAfterTheOtherOrEndsWithTheFirstHangUp) {
  ChildProcess lasting({ICDSIM_BINARY});
  const std::string path = lasting.firstLine().value_or("");
  {
    // A host that leaves an answer unread does not spoil the next one's probe.
    HostLine first(path);
    first.send(icdsim::buildFrame(0x6C));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // icdsim sees the host go
  HostLine second(path);
  second.send({icdsim::PROBE});
  EXPECT_EQ(second.read(6), icdsim::probeAnswer());
  second.close();
  EXPECT_EQ(lasting.wait(300), -1000);  // still serving
  lasting.signal(SIGTERM);
  EXPECT_EQ(lasting.wait(), 0);

  ChildProcess once({ICDSIM_BINARY, "--exit-on-hangup"});
  HostLine host(once.firstLine().value_or(""));
  host.send({icdsim::PROBE});
  EXPECT_EQ(host.read(6), icdsim::probeAnswer());
  host.close();
  EXPECT_EQ(once.wait(), 0);
}

// The line on TCP: the first line names the port; one host at a time (one
// that comes meanwhile is turned away at once), the device afresh for each;
// with --exit-on-hangup the end comes with the first host that used it.
TEST(IcdsimProcess, ListensOnTcpForOneHostAtATime) {
  ChildProcess sim({ICDSIM_BINARY, "--listen", "0"});
  const std::string name = sim.firstLine().value_or("");
  ASSERT_EQ(name.rfind("tcp:127.0.0.1:", 0), 0u) << name;
  HostLine first(name);
  ASSERT_TRUE(first.ok());
  first.send(icdsim::buildFrame(0x6C));  // left unanswered: the next host does not see it
  EXPECT_EQ(first.read(1).size(), 1u);
  HostLine second(name);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.closedByPeer());
  first.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // icdsim sees the host go
  HostLine third(name);
  third.send({icdsim::PROBE});
  EXPECT_EQ(third.read(6), icdsim::probeAnswer());
  third.close();
  EXPECT_EQ(sim.wait(300), -1000);  // still serving
  sim.signal(SIGINT);
  EXPECT_EQ(sim.wait(), 0);
  EXPECT_EQ(sim.err(), "");
  EXPECT_EQ(sim.out(), name + "\n");

  ChildProcess once({ICDSIM_BINARY, "--listen", "127.0.0.1:0", "--exit-on-hangup"});
  const std::string onceName = once.firstLine().value_or("");
  HostLine idle(onceName);  // connects and leaves without a word: no hang-up
  ASSERT_TRUE(idle.ok());
  idle.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  HostLine host(onceName);
  host.send({icdsim::PROBE});
  EXPECT_EQ(host.read(6), icdsim::probeAnswer());
  EXPECT_EQ(once.wait(100), -1000);
  host.close();
  EXPECT_EQ(once.wait(), 0);
}

TEST(IcdsimProcess, WarnsWhenItListensBeyondLoopback) {
  ChildProcess sim({ICDSIM_BINARY, "--listen", "0.0.0.0:0"});
  const std::string name = sim.firstLine().value_or("");
  EXPECT_EQ(name.rfind("tcp:0.0.0.0:", 0), 0u) << name;
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(), 0);
  EXPECT_EQ(sim.err(), "icdsim: warning: " + name +
                           " has no authentication and no encryption: whoever reaches it drives the target and "
                           "reads its memory\n");
}

TEST(IcdsimProcess, CommandLine) {
  const std::string odd = tempPath("odd.bin");
  std::ofstream(odd) << "abc";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errStart;  ///< what standard error begins with
  };
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"--bogus"}, 2, "icdsim: unknown option '--bogus'\nTry 'icdsim --help'.\n"},
      {{"extra"}, 2, "icdsim: unexpected argument 'extra'\n"},
      {{"--mips=-1"}, 2, "icdsim: invalid value '-1' for --mips\n"},
      {{"--program-words", "4"}, 2, "icdsim: invalid value '4' for --program-words\n"},
      {{"--corrupt-answer=0"}, 2, "icdsim: --corrupt-answer takes N or N,TIMES, not '0'\n"},
      {{"--wrong-status=256"}, 2, "icdsim: --wrong-status takes a request code (0..255), not '256'\n"},
      {{"--pc14=1"}, 2, "icdsim: --pc14 takes no value\n"},
      {{"--trace"}, 2, "icdsim: --trace needs a value\n"},
      {{"--eeprom", odd}, 1, "icdsim: " + odd + ": an EEPROM file holds whole 16-bit words"},
      {{"--eeprom", odd + ".none"}, 1, "icdsim: " + odd + ".none: No such file"},
      {{"--object", odd + ".none"}, 1, "icdsim: " + odd + ".none: No such file"},
      {{"--object", odd}, 1, "icdsim: "},  // the object library's report
      {{"--", "--help"}, 2, "icdsim: unexpected argument '--help'\n"},
      {{"--link", odd}, 1, "icdsim: " + odd + ": "},
      {{"--listen", "labhost"}, 2, "icdsim: invalid value 'labhost' for --listen\n"},
      {{"--listen", "65536"}, 2, "icdsim: invalid value '65536' for --listen\n"},
      {{"--listen", "0", "--link", odd}, 2, "icdsim: --link names the pseudo-terminal, which --listen does not make\n"},
      {{"--listen", "no.such.host.invalid:0"}, 1, "icdsim: cannot resolve no.such.host.invalid"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {ICDSIM_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess sim(argv);
    EXPECT_EQ(sim.wait(), c.status) << c.arguments[0];
    EXPECT_EQ(sim.err().rfind(c.errStart, 0), 0u) << c.arguments[0] << ": " << sim.err();
    if (c.status != 0) {
      EXPECT_EQ(sim.out(), "") << c.arguments[0];
    }
  }
  ChildProcess help({ICDSIM_BINARY, "--help"});
  help.wait();
  EXPECT_EQ(help.out().rfind("Usage: icdsim", 0), 0u);
  ChildProcess version({ICDSIM_BINARY, "--version"});
  version.wait();
  EXPECT_EQ(version.out().rfind("icdsim ", 0), 0u);
}

// Banked layout (core 02: break cell 0x6E, save cells 0xF5..0xF9), a
// 14-bit PC, and a program: 0: MOV R1, #3; 1: INC 0x90; 2: NOP; 3: JMP 1;
// 4: RLC R1. (A loop of three words: the core stops for the host only between
// slices of an even number of instructions.)
TEST(IcdsimProcess, RunsHaltsStepsAndKeepsTheSaveAreaOverTheLine) {
  m16::coff_builder b;
  const uint16_t code[] = {0x9903, 0x0B90, 0x0000, 0xC001, 0xFF19};
  b.add_code_section(".text", 0, code);
  const std::string object = tempPath("program.cof");
  m16::write_file_bytes(object, b.bytes());
  const std::string eeprom = tempPath("eeprom.bin");
  std::ofstream(eeprom, std::ios::binary) << std::string("\x34\x12\xCD\xAB", 4);

  ChildProcess sim({ICDSIM_BINARY, "--object", object, "--core", "02", "--pc14", "--eeprom", eeprom});
  HostLine host(sim.firstLine().value_or(""));
  ASSERT_TRUE(host.ok());
  host.send({icdsim::PROBE});
  ASSERT_EQ(host.read(6), icdsim::probeAnswer());

  host.writeData(0x6E, {0x00, 0x02});  // stop after the NOP at 2
  EXPECT_EQ(host.exchange(0x65), std::vector<Bytes>{{U}});
  ASSERT_TRUE(host.waitHalted());
  EXPECT_EQ(host.pc(), 3);
  EXPECT_EQ(host.reg(0xA1), 3);
  EXPECT_EQ(host.readData(0x90), 1);
  EXPECT_EQ(host.exchange(0x63), std::vector<Bytes>{{U}});
  EXPECT_EQ(host.pc(), 1);

  // The monitor holds the PSW: the register reads as its value, the save
  // cell (0xF6) as the program's; a write of the cell reaches the program.
  host.writeData(0xF6, {0x01});
  EXPECT_EQ(host.readData(0x03), 0x00);
  EXPECT_EQ(host.reg(0xA8), 0x01);
  EXPECT_EQ(host.exchange(0xAC, {0x8B, 4}), std::vector<Bytes>{{U}});  // PC low byte
  EXPECT_EQ(host.exchange(0x63), std::vector<Bytes>{{U}});               // RLC R1 with the carry
  EXPECT_EQ(host.reg(0xA1), 7);
  EXPECT_EQ(host.exchange(0xAC, {0x8B, 1}), std::vector<Bytes>{{U}});
  host.writeData(0x6E, {0x3F, 0xFF});  // never reached
  EXPECT_EQ(host.exchange(0x65), std::vector<Bytes>{{U}});
  // Memory reads while the program runs see it count.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  uint8_t counted = 0;
  while ((counted = host.readData(0x90)) < 3 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_GE(counted, 3);
  EXPECT_EQ(host.exchange(0x6C), std::vector<Bytes>{{'R'}});
  EXPECT_EQ(host.exchange(0x66), std::vector<Bytes>{{U}});
  EXPECT_EQ(host.exchange(0x6C), std::vector<Bytes>{{U}});

  EXPECT_EQ(host.exchange(0x36, {0x00, 0x00, 3}, 2),
            (std::vector<Bytes>{{U}, {U, 0x34, 0x12, 0xCD, 0xAB, 0xFF, 0xFF}}));
  EXPECT_EQ(host.exchange(0x3A, {0x80}), (std::vector<Bytes>{{U, 50}}));
  EXPECT_EQ(host.exchange(0x69), std::vector<Bytes>{{U}});
  EXPECT_EQ(host.pc(), 0);
  host.close();
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(), 0);
  EXPECT_EQ(sim.err(), "");
}

}  // namespace
}  // namespace icdserver::testing
