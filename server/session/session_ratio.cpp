// Measures the stepping commands against a device on a pseudo-terminal that
// answers at once: the wall time of step into, step over a call and step out
// over the minimum their exchanges impose (the link's 10 ms pause per request
// frame plus every byte at 115200 baud, 10 bits a byte), and the return walk
// over 10,000 plain words, which must cost no exchange at all.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/link_timing.h"
#include "server/session/execution_commands.h"
#include "server/session/stepping.h"
#include "server/startup/server_settings.h"
#include "tests/support/prompt_device.h"
#include "tests/support/ratio_bench.h"

namespace {

using namespace icdserver;
using Clock = std::chrono::steady_clock;
using testing::PromptDevice;
using testing::WIRE_SECONDS_PER_BYTE;

constexpr double RATIO_GOAL = 1.10;
constexpr double WALK_GOAL_MS = 1.0;
constexpr int WALK_WORDS = 10000;

struct Operation {
  const char* name;
  uint8_t registerValue;  ///< the program counter reads ((v & 0x1F) << 8) + v
  std::function<void()> run;
};

/// Standard output goes to /dev/null while the commands print their console messages.
class QuietConsole {
 public:
  QuietConsole() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr const char* HELP =
    "Usage: session_ratio [--seconds S]\n"
    "       session_ratio --help | --version\n"
    "Runs step into, step over a call and step out against a device on a\n"
    "pseudo-terminal that answers at once, each for about S seconds (default 0.5),\n"
    "and prints each one's median run against the minimum of the protocol's pauses\n"
    "and the 115200-baud wire; then times the return walk over 10,000 plain words.\n"
    "\n"
    "Exit status:\n"
    "  0  every goal met (each ratio at most 1.10, the walk under 1 ms)\n"
    "  1  a goal missed, or no pseudo-terminal\n"
    "  2  wrong usage\n";

/// The debugged program: a user line at each program counter the device
/// reports, and the words each command meets there.
void loadProgram(const std::string& sourceDir) {
  std::ofstream(std::filesystem::path(sourceDir) / "main.c") << "\n";
  settings.sourceDir = sourceDir;
  settings.programMemorySize = 0x2000;
  const auto line = [](int address, uint32_t word) {
    code_word_table[address] = word;
    line_table[address] = make_line_record("main.c", static_cast<uint32_t>(address));
  };
  line(0x1212, 0x0000);  // step into: NOP
  line(0x1313, 0xD500);  // step over: CALL 0x500
  line(0x1314, 0x0000);
  for (int a = 0x1414; a < 0x141E; ++a) {  // step out: ten NOPs, then CRET
    line(a, 0x0000);
  }
  line(0x141E, 0x0008);
  // The walk: 10,000 plain words and a return, beyond the 13-bit range.
  for (int a = 0; a < WALK_WORDS; ++a) {
    code_word_table[0x3000 + a] = 0x0000;
  }
  code_word_table[0x3000 + WALK_WORDS] = 0x0008;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0.5;
  if (const int status = testing::readBenchArguments(argc, argv, "session_ratio", HELP, seconds); status >= 0) {
    return status;
  }
  PromptDevice device;
  if (!device.ok()) {
    std::fprintf(stderr, "session_ratio: no pseudo-terminal: %s\n", device.error().c_str());
    return 1;
  }
  char dir[] = "/tmp/session_ratio_XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    std::fprintf(stderr, "session_ratio: no temporary directory\n");
    return 1;
  }
  ::setenv(SERIAL_PORTS_VARIABLE, device.portPath().c_str(), 1);
  loadProgram(dir);
  {
    QuietConsole quiet;
    if (IcdFindAndOpen() != 0) {
      std::fprintf(stderr, "session_ratio: the device did not answer\n");
      return 1;
    }
  }

  const std::vector<Operation> operations = {
      {"step into", 0x12, [] { stepInto(""); }},
      {"step over a call", 0x13, [] { stepOver(""); }},
      {"step out", 0x14, [] { stepOut(""); }},
  };
  std::string table = "(wall ms: the median run; min ms: the pauses and wire time of its exchanges)\n";
  char row[160];
  std::snprintf(row, sizeof row, "%-20s %6s %9s %10s %10s %8s %8s\n", "command", "runs", "requests", "wall ms",
                "min ms", "ratio", "/pauses");
  table += row;
  bool met = true;
  for (const Operation& op : operations) {
    device.setRegisterValue(op.registerValue);
    QuietConsole quiet;
    op.run();  // untimed: warms the path
    device.resetCounts();
    std::vector<double> walls;
    const auto start = Clock::now();
    do {
      const auto before = Clock::now();
      op.run();
      walls.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    } while (std::chrono::duration<double>(Clock::now() - start).count() < seconds && walls.size() < 1000);
    const auto runs = static_cast<double>(walls.size());
    // Every run makes the same exchanges; the median run stands for the
    // command, apart from the moments a loaded machine leaves it waiting.
    const double pauses = static_cast<double>(device.requests()) * LEAD_BYTE_PAUSE_MS / 1000.0 / runs;
    const double minimum = pauses + static_cast<double>(device.bytes()) * WIRE_SECONDS_PER_BYTE / runs;
    const double wall = median(walls);
    met = met && wall / minimum <= RATIO_GOAL;
    std::snprintf(row, sizeof row, "%-20s %6zu %9.1f %10.3f %10.3f %8.3f %8.3f\n", op.name, walls.size(),
                  static_cast<double>(device.requests()) / runs, wall * 1000, minimum * 1000, wall / minimum,
                  wall / pauses);
    table += row;
  }
  std::snprintf(row, sizeof row, "%-20s (goal for each: ratio <= %.2f)\n", "", RATIO_GOAL);
  table += row;

  // The walk, in a 15-bit program counter's range.
  settings.pcHighMask = 0x7F;
  device.resetCounts();
  int r = 0;
  std::vector<double> walkTimes;
  const auto walkStart = Clock::now();
  do {
    const auto before = Clock::now();
    walkToReturn(0x3000, r);
    walkTimes.push_back(std::chrono::duration<double>(Clock::now() - before).count());
  } while (std::chrono::duration<double>(Clock::now() - walkStart).count() < seconds / 4 || walkTimes.size() < 10);
  const double walkMs = median(walkTimes) * 1000;
  const bool walkMet = r == 0x3000 + WALK_WORDS && device.requests() == 0 && walkMs < WALK_GOAL_MS;
  met = met && walkMet;
  std::snprintf(row, sizeof row,
                "walkToReturn over %d plain words: %.3f ms (median), %ld exchanges (goal: < %.1f ms, none)\n",
                WALK_WORDS, walkMs, device.requests(), WALK_GOAL_MS);
  table += row;
  std::fputs(table.c_str(), stdout);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return met ? 0 : 1;
}
