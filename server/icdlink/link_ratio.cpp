// Measures the ICD link's operations against a device on a pseudo-terminal
// that answers at once, and compares each one's wall time with the minimum
// the protocol imposes: its own pauses (10 ms per request frame, the power
// pauses, the probe pulses) plus every byte of the exchange at 115200 baud,
// 10 bits a byte. A pseudo-terminal moves bytes faster than the wire, so the
// ratio to the pauses alone is printed too.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/link_timing.h"
#include "server/icdlink/target_state.h"
#include "server/startup/server_settings.h"
#include "tests/support/prompt_device.h"
#include "tests/support/ratio_bench.h"

namespace {

using namespace icdserver;
using Clock = std::chrono::steady_clock;
using testing::PromptDevice;
using testing::WIRE_SECONDS_PER_BYTE;

struct Operation {
  const char* name;
  std::function<void()> run;
  int extraPauseMs;  ///< pauses beyond the 10 ms of each request
};

constexpr const char* HELP =
    "Usage: icdlink_ratio [--seconds S]\n"
    "       icdlink_ratio --help | --version\n"
    "Runs the ICD link's operations against a device on a pseudo-terminal that\n"
    "answers at once, each for about S seconds (default 0.5), and prints its wall\n"
    "time against the minimum of the protocol's pauses and the 115200-baud wire.\n"
    "\n"
    "Exit status:\n"
    "  0  the goal met (all operations together at most 1.10 times the minimum)\n"
    "  1  the goal missed, or no pseudo-terminal\n"
    "  2  wrong usage\n";

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0.5;
  if (const int status = testing::readBenchArguments(argc, argv, "icdlink_ratio", HELP, seconds); status >= 0) {
    return status;
  }
  PromptDevice device;
  if (!device.ok()) {
    std::fprintf(stderr, "icdlink_ratio: no pseudo-terminal: %s\n", device.error().c_str());
    return 1;
  }
  ::setenv(SERIAL_PORTS_VARIABLE, device.portPath().c_str(), 1);
  settings.bankedRam = true;

  std::vector<uint32_t> values(300);
  const std::vector<Operation> operations = {
      {"IcdFindAndOpen (one port)", [] { IcdFindAndOpen(); }, 2 * PROBE_PULSE_MS + FOUND_SETTLE_MS},
      {"IcdQueryHalted", [] { IcdQueryHalted(); }, 0},
      {"IcdReadData 128 bytes", [&] { IcdReadData(0x80, 128, values.data()); }, 0},
      {"IcdReadData 300 bytes", [&] { IcdReadData(0x100, 300, values.data()); }, 0},
      {"IcdReadBlockEE 64 words", [&] { IcdReadBlockEE(0, 64, values.data()); }, 0},
      {"IcdWriteData 2 bytes", [&] { IcdWriteData(0x7E, 2, values.data()); }, 0},
      {"IcdWriteData 130 bytes", [&] { IcdWriteData(0x100, 130, values.data()); }, 0},
      {"IcdGetPC", [] { IcdGetPC(); }, 0},
      {"IcdReadCoreRegs", [&] { IcdReadCoreRegs(values.data()); }, 0},
      {"IcdSetVoltage", [] { IcdSetVoltage(5.0); }, POWER_PAUSE_MS},
      {"IcdReset", [] { IcdReset(); }, 0},
      {"FlushCoreState (banked)", [] { FlushCoreState(); }, 0},
  };

  // The rows are printed after the runs, apart from the scan's own messages.
  std::string table;
  char row[160];
  std::snprintf(row, sizeof row, "%-28s %6s %10s %10s %8s %8s\n", "operation", "runs", "wall ms", "min ms", "ratio",
                "/pauses");
  table += row;
  double totalWall = 0;
  double totalMinimum = 0;
  for (const Operation& op : operations) {
    // One untimed run opens the port (and warms the path).
    op.run();
    device.resetCounts();
    int runs = 0;
    const auto start = Clock::now();
    double wall = 0;
    do {
      op.run();
      ++runs;
      wall = std::chrono::duration<double>(Clock::now() - start).count();
    } while (wall < seconds && runs < 1000);
    const double pauses = (static_cast<double>(device.requests()) * LEAD_BYTE_PAUSE_MS +
                           static_cast<double>(runs) * op.extraPauseMs) /
                          1000.0;
    const double minimum = pauses + static_cast<double>(device.bytes()) * WIRE_SECONDS_PER_BYTE;
    totalWall += wall;
    totalMinimum += minimum;
    std::snprintf(row, sizeof row, "%-28s %6d %10.3f %10.3f %8.3f %8.3f\n", op.name, runs, wall * 1000 / runs,
                  minimum * 1000 / runs, wall / minimum, wall / pauses);
    table += row;
  }
  std::snprintf(row, sizeof row, "%-28s %6s %10s %10s %8.3f %8s   (goal < 1.10)\n", "all", "", "", "",
                totalWall / totalMinimum, "");
  table += row;
  std::fputs(table.c_str(), stdout);
  return totalWall / totalMinimum < 1.10 ? 0 : 1;
}
