// Source-line stepping's cost on the virtual ICD: the time of a next over a
// line of k straight words (the client library's line step: one break
// address on the line's last word and one run) against the time of one
// protocol step over (one instruction), through icdserver on icdsim, and the
// ICD exchanges each made (request frames in icdsim's trace). The program is
// made here: lines of k moves each, for several k, assembled in-process.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "client/connection.h"
#include "client/target_control.h"
#include "tests/e2e/e2e_rig.h"
#include "tests/e2e/sim_trace.h"
#include "tests/support/ratio_bench.h"
#include "tools/m16as/assembler.h"

namespace {

using namespace e2e;
using icdclient::CallResult;
using icdclient::Command;
using icdclient::Connection;
using icdclient::Event;
using icdclient::EventKind;
using icdclient::Wait;

constexpr double RATIO_GOAL = 1.30;
constexpr int GOAL_WORDS = 5;
constexpr int LINES = 12;  // lines of each length, one next each
constexpr int kReplyMs = 10000;
const int kLengths[] = {1, 2, 3, 5, 8};

constexpr const char* HELP =
    "Usage: line_step_ratio [--seconds S]\n"
    "       line_step_ratio --help | --version\n"
    "Starts icdsim and icdserver with a program of lines of 1, 2, 3, 5 and 8\n"
    "straight words, and times a source-line next over each line (the client\n"
    "library's line step) against one protocol step over; prints the median\n"
    "times, their ratio and the ICD request frames of each (from icdsim's\n"
    "trace). S is accepted for the benchmarks' common command line.\n"
    "\n"
    "Exit status:\n"
    "  0  the goal met (next over 5 words at most 1.30 step overs)\n"
    "  1  the goal missed, or the programs could not be started\n"
    "  2  wrong usage\n";

/// The program: main's lines hold k moves each, LINES lines per k, then an
/// endless loop; every line names bench.c.
std::string programText() {
  std::ostringstream s;
  s << "        .file   \"bench.c\"\n        .org    0\n        .line   1\n        JMP     main\n"
    << "        .func   main\n";
  int line = 10;
  for (int k : kLengths) {
    for (int l = 0; l < LINES; ++l) {
      s << "        .line   " << line++ << "\n";
      for (int w = 0; w < k; ++w) {
        s << "        MOV     R" << (w % 8) << ", #" << w << "\n";
      }
    }
  }
  s << "        .line   " << line << "\nforever: JMP forever\n        .endfunc\n";
  return s.str();
}

class Link : public icdclient::CommandLink {
 public:
  explicit Link(Connection& c) : c_(c) {}
  CallResult call(Command command, const std::vector<std::string>& fields) override {
    return c_.call(command, fields, kReplyMs);
  }

 private:
  Connection& c_;
};

/// Waits for the motion's own stop; false when none comes.
bool finishMotion(Connection& c, icdclient::TargetControl& control) {
  Event event;
  while (c.readEvent(event, kReplyMs) == Wait::Text) {
    if (event.kind == EventKind::Stopped && control.onStop(event)) {
      return true;
    }
  }
  std::fprintf(stderr, "line_step_ratio: no stop came\n");
  return false;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Sample {
  std::vector<double> ms;
  std::vector<double> frames;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  if (const int status = icdserver::testing::readBenchArguments(argc, argv, "line_step_ratio", HELP, seconds);
      status >= 0) {
    return status;
  }
  char dir[] = "/tmp/line_step_ratio_XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    std::fprintf(stderr, "line_step_ratio: no temporary directory\n");
    return 1;
  }
  const std::string base = dir;
  std::filesystem::create_directories(base + "/src");
  std::ofstream(base + "/src/bench.c") << "/* the lines of line_step_ratio's program */\n";
  const m16as::assembly assembled = m16as::assemble(programText(), 0);
  if (!assembled.object) {
    std::fprintf(stderr, "line_step_ratio: the program does not assemble\n");
    return 1;
  }
  const std::vector<uint8_t> bytes = assembled.object->bytes();
  std::ofstream(base + "/bench.cof", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  icdclient::ProgramModel model;
  std::string error;
  if (!model.load(base + "/bench.cof", error)) {
    std::fprintf(stderr, "line_step_ratio: %s\n", error.c_str());
    return 1;
  }
  model.setSourceDirectory(base + "/src");

  Rig rig;
  rig.object = base + "/bench.cof";
  rig.sourceDir = base + "/src";
  const std::string tracePath = base + "/trace";
  if (!rig.start(kFlat, {"--trace", tracePath})) {
    std::fprintf(stderr, "line_step_ratio: %s%s\n", rig.sim.error.c_str(), rig.server.error.c_str());
    return 1;
  }
  Connection c;
  Event started;
  if (!c.connect("127.0.0.1", rig.requestPort, rig.eventPort, kReplyMs, &error) ||
      c.readEvent(started, kReplyMs) != Wait::Text || started.kind != EventKind::Started) {
    std::fprintf(stderr, "line_step_ratio: no session: %s %s\n", error.c_str(), rig.server.err().c_str());
    return 1;
  }
  Link link(c);
  icdclient::TargetControl control(link, &model);
  if (!c.call(Command::Start, {"5"}, kReplyMs).ok) {
    return 1;
  }
  control.started();
  SimTrace trace(tracePath);
  const auto settle = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  const auto motion = [&](icdclient::Motion m, Sample* sample) {
    settle();
    trace.since();
    const auto before = Clock::now();
    if (!control.begin(m).ok || !finishMotion(c, control)) {
      return false;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    settle();  // the last acknowledgement reaches the trace
    if (sample != nullptr) {
      sample->ms.push_back(ms);
      sample->frames.push_back(static_cast<double>(trace.since().frames));
    }
    return true;
  };

  // One protocol step over at a time (the server's own: one instruction),
  // from the first line on; then the line steps from the start again.
  Sample stepOver;
  if (!motion(icdclient::Motion::Run, nullptr)) return 1;  // past the reset vector
  for (int i = 0; i < LINES; ++i) {
    settle();
    trace.since();
    const auto before = Clock::now();
    if (!c.call(Command::StepOver, {}, kReplyMs).ok) return 1;
    Event event;
    while (c.readEvent(event, kReplyMs) == Wait::Text && event.kind != EventKind::Stopped) {
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    settle();
    stepOver.ms.push_back(ms);
    stepOver.frames.push_back(static_cast<double>(trace.since().frames));
  }
  control.forgetPc();
  if (!motion(icdclient::Motion::Reset, nullptr) || !motion(icdclient::Motion::Run, nullptr)) return 1;

  std::printf(
      "next over a line of k straight words against one protocol step over, on icdsim\n"
      "(median of %d each; frames: ICD request frames, from icdsim's trace)\n",
      LINES);
  std::printf("%3s %10s %8s %8s %14s\n", "k", "next ms", "frames", "ratio", "frames a word");
  const double stepMs = median(stepOver.ms);
  bool met = true;
  for (int k : kLengths) {
    Sample next;
    for (int l = 0; l < LINES; ++l) {
      if (!motion(icdclient::Motion::Next, &next)) return 1;
    }
    const double ratio = median(next.ms) / stepMs;
    if (k == GOAL_WORDS) {
      met = ratio <= RATIO_GOAL;
    }
    std::printf("%3d %10.1f %8.1f %8.3f %14.1f%s\n", k, median(next.ms), median(next.frames), ratio,
                median(next.frames) / k, k == GOAL_WORDS ? "   (goal: ratio <= 1.30)" : "");
  }
  std::printf("one protocol step over: %.1f ms, %.1f frames\n", stepMs, median(stepOver.frames));

  c.send("stop\n", &error);
  rig.server.finish(kWaitMs);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return met ? 0 : 1;
}
