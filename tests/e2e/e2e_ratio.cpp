// The whole chain timed as a user meets it: the client's command to the
// "suspended" event for step into, step over and halt, through the real
// icdserver on icdsim running the demo program, against the minimum the ICD
// protocol imposes for the exchanges the command made (the link's pause after
// the lead byte of every request frame, and every byte at 115200 baud, 10 bits
// a byte). The exchanges are read from icdsim's trace of the line. Then the
// server's processor time while the target runs and the client is quiet.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/connection.h"
#include "tests/e2e/e2e_rig.h"
#include "tests/e2e/sim_trace.h"
#include "tests/support/ratio_bench.h"

namespace {

using namespace e2e;
using icdclient::Connection;
using icdclient::Event;
using icdclient::EventKind;
using icdclient::Wait;

constexpr double RATIO_GOAL = 1.10;
constexpr double CPU_GOAL_PERCENT = 1.0;
constexpr double PAUSE_SECONDS = 0.010;  // after the lead byte of every request frame
constexpr int kReplyMs = 10000;

constexpr const char* HELP =
    "Usage: e2e_ratio [--seconds S]\n"
    "       e2e_ratio --help | --version\n"
    "Starts icdsim with the demo program and icdserver on it, and times step\n"
    "into, step over and halt from the command to the 'suspended' event, each\n"
    "for about S seconds (default 2), against the minimum of the protocol's\n"
    "pauses and the 115200-baud wire for the exchanges each made (read from\n"
    "icdsim's trace); then the server's processor time over S seconds while the\n"
    "target runs and no command comes.\n"
    "\n"
    "Exit status:\n"
    "  0  every goal met (each median ratio at most 1.10, under 1% of a core)\n"
    "  1  a goal missed, or the programs could not be started\n"
    "  2  wrong usage\n";

/// The protocol's minimum for what crossed the line: the pause after every
/// request frame's lead byte, and every byte at 115200 baud.
double pauseSeconds(const TraceCount& count) { return static_cast<double>(count.frames) * PAUSE_SECONDS; }
double minimumSeconds(const TraceCount& count) {
  return pauseSeconds(count) + static_cast<double>(count.bytes) * icdserver::testing::WIRE_SECONDS_PER_BYTE;
}

bool expectReply(Connection& c, const std::string& line, const char* reply) {
  std::string error, text;
  if (!c.send(line, &error) || c.readReply(text, kReplyMs) != Wait::Text) {
    std::fprintf(stderr, "e2e_ratio: no reply to %s", line.c_str());
    return false;
  }
  if (text != reply) {
    std::fprintf(stderr, "e2e_ratio: %s answered '%s'\n", line.c_str(), text.c_str());
    return false;
  }
  return true;
}

/// Waits for the stop; false when none comes.
bool waitStop(Connection& c) {
  Event event;
  while (c.readEvent(event, kReplyMs) == Wait::Text) {
    if (event.kind == EventKind::Stopped) {
      return true;
    }
  }
  std::fprintf(stderr, "e2e_ratio: no stop came\n");
  return false;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

/// Processor time of each of the process's threads in nanoseconds, by thread id.
std::vector<std::pair<long, long>> threadNanoseconds(long pid) {
  std::vector<std::pair<long, long>> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream stat(task.path() / "schedstat");
    long run = 0;
    if (stat >> run) {
      threads.emplace_back(std::stol(task.path().filename().string()), run);
    }
  }
  std::sort(threads.begin(), threads.end());
  return threads;
}

struct Row {
  const char* name = "";
  std::vector<double> ratios;
  std::vector<double> walls;
  std::vector<double> minimums;
  std::vector<double> overPauses;
  long frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  if (const int status = icdserver::testing::readBenchArguments(argc, argv, "e2e_ratio", HELP, seconds);
      status >= 0) {
    return status;
  }
  char dir[] = "/tmp/e2e_ratio_XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    std::fprintf(stderr, "e2e_ratio: no temporary directory\n");
    return 1;
  }
  const std::string tracePath = std::string(dir) + "/trace";
  Rig rig;
  if (!rig.start(kFlat, {"--trace", tracePath})) {
    std::fprintf(stderr, "e2e_ratio: %s%s\n", rig.sim.error.c_str(), rig.server.error.c_str());
    return 1;
  }
  Connection c;
  std::string error;
  Event started;
  if (!c.connect("127.0.0.1", rig.requestPort, rig.eventPort, kReplyMs, &error) ||
      c.readEvent(started, kReplyMs) != Wait::Text || started.kind != EventKind::Started) {
    std::fprintf(stderr, "e2e_ratio: no session: %s %s\n", error.c_str(), rig.server.err().c_str());
    return 1;
  }
  if (!expectReply(c, "start$5\n", "ok\n") || !expectReply(c, "break$main.c$43\n", "ok\n") ||
      !expectReply(c, "run\n", "ok\n") || !waitStop(c) || !expectReply(c, "clear\n", "ok\n")) {
    return 1;
  }
  SimTrace trace(tracePath);
  const auto settle = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  std::vector<Row> rows(3);
  rows[0].name = "step into";
  rows[1].name = "step over";
  rows[2].name = "halt";
  for (Row& row : rows) {
    const bool halt = std::strcmp(row.name, "halt") == 0;
    const std::string line = halt ? "halt\n" : row.name[5] == 'i' ? "stepinto\n" : "stepover\n";
    const auto start = Clock::now();
    do {
      if (halt) {
        if (!expectReply(c, "run\n", "ok\n")) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the target runs, the server polls it
      }
      settle();
      trace.since();
      const auto before = Clock::now();
      if (!expectReply(c, line, "ok\n") || !waitStop(c)) {
        return 1;
      }
      const double wall = std::chrono::duration<double>(Clock::now() - before).count();
      settle();  // the last acknowledgement reaches the trace
      const TraceCount count = trace.since();
      row.walls.push_back(wall);
      row.minimums.push_back(minimumSeconds(count));
      row.ratios.push_back(wall / minimumSeconds(count));
      row.overPauses.push_back(wall / pauseSeconds(count));
      row.frames += count.frames;
    } while (std::chrono::duration<double>(Clock::now() - start).count() < seconds && row.walls.size() < 200);
  }

  std::printf("(median per command; min: the pauses and wire time of the exchanges it made; icdsim answers\n"
              " without the wire's time, so /pauses is the ratio over the pauses alone)\n");
  std::printf("%-10s %6s %8s %10s %10s %8s %8s\n", "command", "runs", "frames", "wall ms", "min ms", "ratio",
              "/pauses");
  bool met = true;
  for (const Row& row : rows) {
    const double ratio = median(row.ratios);
    met = met && ratio <= RATIO_GOAL;
    std::printf("%-10s %6zu %8.1f %10.3f %10.3f %8.3f %8.3f\n", row.name, row.walls.size(),
                static_cast<double>(row.frames) / static_cast<double>(row.walls.size()), median(row.walls) * 1000,
                median(row.minimums) * 1000, ratio, median(row.overPauses));
  }
  std::printf("%-10s (goal for each: ratio <= %.2f)\n", "", RATIO_GOAL);

  // The target runs, the client says nothing: what the server's polling costs.
  if (!expectReply(c, "run\n", "ok\n")) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long pid = rig.server.process.pid();
  const auto before = threadNanoseconds(pid);
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = threadNanoseconds(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  long used = 0;
  std::string perThread;
  for (const auto& [tid, ns] : after) {
    long was = 0;
    for (const auto& [oldTid, oldNs] : before) {
      was = oldTid == tid ? oldNs : was;
    }
    used += ns - was;
    char text[96];
    std::snprintf(text, sizeof text, "  %-15s %.2f ms\n", tid == pid ? "main thread" : "other thread",
                  static_cast<double>(ns - was) / 1e6);
    perThread += text;
  }
  const double percent = static_cast<double>(used) / 1e9 / wall * 100;
  met = met && percent < CPU_GOAL_PERCENT;
  std::printf("icdserver while the target runs: %.2f ms of CPU in %.1f s = %.3f%% of one core (goal < %.0f%%)\n%s",
              static_cast<double>(used) / 1e6, wall, percent, CPU_GOAL_PERCENT, perThread.c_str());

  expectReply(c, "halt\n", "ok\n");
  waitStop(c);
  c.send("stop\n", &error);
  rig.server.finish(kWaitMs);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return met ? 0 : 1;
}
