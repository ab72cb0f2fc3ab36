// End to end: source-line stepping and self-explaining stops through
// icdclient, icdserver and icdsim, on a program made for these tests
// (stepping/prog.s; its lines name stepping/src/prog.c, its library code
// names lib.c, which is not there). What crossed the ICD's line is read from
// icdsim's trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/e2e_rig.h"
#include "tests/e2e/sim_trace.h"

namespace e2e {
namespace {

std::string tempPath(const std::string& name) {
  static int count = 0;
  return ::testing::TempDir() + "stepping_" + std::to_string(::getpid()) + "_" + std::to_string(++count) + name;
}

std::string scriptFile(const std::string& text) {
  const std::string path = tempPath(".icd");
  std::ofstream(path) << text;
  return path;
}

/// The test program on icdsim (with the options given) and icdserver.
struct SteppingRig : Rig {
  explicit SteppingRig(const std::vector<std::string>& simExtra = {}) {
    object = STEP_OBJECT;
    sourceDir = STEP_SOURCE_DIR;
    started = start(kFlat, simExtra);
  }
  std::vector<std::string> client(std::vector<std::string> more) const {
    more.insert(more.begin(), {"--object", STEP_OBJECT});
    return clientArguments(more);
  }
  bool started = false;
};

/// Each text in turn, in order, in the output.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& text : texts) {
    const size_t found = out.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing, after what came before: '" << text << "'\nin:\n" << out;
    at = found + text.size();
  }
}

// A line of five straight words takes one next, and that next one run: no
// step request reaches the ICD. The run before it is the one that stops
// behind the reset vector, where the break cell holds 0.
TEST(Stepping, OneRunStepsALineOfStraightWords) {
  const std::string trace = tempPath(".trace");
  SteppingRig rig({"--trace", trace});
  ASSERT_TRUE(rig.started) << rig.sim.error << rig.server.error;
  Program client;
  ASSERT_TRUE(client.start(rig.client({"--batch", "--echo", "-x", scriptFile("start 5\nrun\nnext\nquit\n")})));
  EXPECT_EQ(client.finish(), 0) << client.out() << client.err();
  EXPECT_EQ(rig.server.finish(), 0) << rig.server.err();
  EXPECT_EQ(rig.sim.finish(), 0);
  expectInOrder(client.out(),
                {"(icd) run\nrunning\n"
                 "stopped at prog.c:21 (reset vector; the ICD's break cell is 0), pc 0x0008: MOV R0, #0x1\n"
                 "21\t    total = 1;",
                 "(icd) next\nstopped at prog.c:22 (next), pc 0x000d: MOV 0x21, R1\n22\t"});
  TraceCount line = SimTrace(trace).since();
  EXPECT_EQ(line.requests["65"], 2) << "run requests: the run, and the one of next";
  EXPECT_EQ(line.requests["63"], 0) << "step requests";
}

// The walk of the program: the position known before any stop, an
// instruction step, line steps over a skip, into a routine with source and
// over one without, out again, round a loop on one line; breakpoints that
// stop at their line (armed on the word before, which alone leads there) or
// behind its first word (a call's return leads to it too), and a run from the
// breakpoint's own word that does not stop there at once; finish refused in
// main(), whose loop never returns, and the session going on after it.
TEST(Stepping, LineStepsAndStopsThatExplainThemselves) {
  SteppingRig rig;
  ASSERT_TRUE(rig.started) << rig.sim.error << rig.server.error;
  const std::string walk =
      "start 5\nwhere\nlist\nbreak 21\nclear\nstepi\nstepi\nnext\nnext\nstep\nfinish\nnext\nstep\nstep\nnext\nnext\n"
      "break *5\nrun\nprint lap\nbreak prog.c:22\nreset\nrun\nbreak prog.c:25\nrun\nclear\nreset\nrun\nfinish\n";
  // The walk ends with the refused finish; standard input, read as a script
  // after it, shows that the session goes on.
  Program client;
  ASSERT_TRUE(client.start(rig.client({"--echo", "-x", scriptFile(walk)}), {}, true, scriptFile("where\nquit\n")));
  EXPECT_EQ(client.finish(), 1) << client.out() << client.err();
  expectInOrder(
      client.out(),
      {"(icd) start 5\ntarget powered at 5 V and reset; it stands at prog.c:19, pc 0x0000: JMP #0x8\n",
       "(icd) where\nprog.c:19, pc 0x0000: JMP #0x8\n19\tvoid main(void)\n", ">19\tvoid main(void)",
       "(icd) break 21\nbreakpoint 1 at prog.c:21\n",
       "(icd) stepi\nstopped at prog.c:21 (stepi), pc 0x0008: MOV R0, #0x1\n",
       "(icd) stepi\nstopped at prog.c:21 (stepi), pc 0x0009: MOV R1, #0x2\n",
       "(icd) next\nstopped at prog.c:22 (next), pc 0x000d: MOV 0x21, R1\n",
       "(icd) next\nstopped at prog.c:23 (next), pc 0x0011: CALL #0x1\n",
       "(icd) step\nstopped at prog.c:10 (step), pc 0x0001: MOV R1, R0\n",
       "(icd) finish\nstopped at prog.c:23 (finish), pc 0x0012: MOV 0x20, R0\n",
       "(icd) next\nstopped at prog.c:24 (next), pc 0x0013: MOV R0, #0x3\n",
       "(icd) step\nstopped at prog.c:25 (step), pc 0x0015: CALL #0x4\n",
       "(icd) step\nstopped at prog.c:15 (step), pc 0x0004: CLR 0x23\n",
       "(icd) next\nstopped at prog.c:16 (next), pc 0x0005: DECJZ 0x23\n",
       "(icd) next\nstopped at prog.c:16 (next), pc 0x0005: DECJZ 0x23\n",
       // A run from the breakpoint's own word leaves it first: one more round.
       "(icd) run\nrunning\nbreakpoint at 0x0005 hit; the ICD stops after the instruction there\n"
       "stopped at prog.c:16 (breakpoint), pc 0x0006: JMP #0x5\n",
       "(icd) print lap\n$1 = 253\n",
       "(icd) reset\nstopped at prog.c:19 (reset), pc 0x0000: JMP #0x8\n",
       "(icd) run\nrunning\nbreakpoint at prog.c:22 hit\nstopped at prog.c:22 (breakpoint), pc 0x000d: MOV 0x21, R1\n",
       "(icd) run\nrunning\nbreakpoint at prog.c:25 hit; the ICD stops after the line's first instruction\n"
       "stopped at prog.c:15 (breakpoint), pc 0x0004: CLR 0x23\n",
       "(icd) run\nrunning\nstopped at prog.c:21 (reset vector; the ICD's break cell is 0), pc 0x0008: MOV R0, #0x1\n",
       "(icd) finish\n", "prog.c:21, pc 0x0008: MOV R0, #0x1\n"});
  EXPECT_NE(client.err().find("finish: main() never returns (endless loop at prog.c:27); the target stays where it is"),
            std::string::npos)
      << client.err();
  EXPECT_EQ(client.out().find("supply 5.0 V"), client.out().rfind("supply 5.0 V")) << "the supply once, unchanged";
  EXPECT_EQ(rig.server.finish(), 0) << rig.server.err();
}

// A halt during a long line step stops it at once: next over spin(), whose
// loop takes seconds on a slowed target, ends with the halt's stop inside it.
TEST(Stepping, AHaltStopsALongLineStep) {
  SteppingRig rig({"--mips", "0.0002"});
  ASSERT_TRUE(rig.started) << rig.sim.error << rig.server.error;
  Program client;
  ASSERT_TRUE(
      client.start(rig.client({"--echo", "-x", scriptFile("start 5\nbreak prog.c:24\nrun\nnext\nnext\nwhere\n")})));
  size_t at = 0;
  ASSERT_TRUE(client.waitOutput("stopped at prog.c:25 (next)", at)) << client.out() << client.err();
  ASSERT_TRUE(client.waitOutput("(icd) next\n", at)) << client.out() << client.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ::kill(static_cast<pid_t>(client.process.pid()), SIGINT);  // as Ctrl-C does
  // In spin(): at its first line still, or (most likely) in its loop.
  ASSERT_TRUE(client.waitOutput("halting\nstopped at prog.c:1", at)) << client.out() << client.err();
  ASSERT_TRUE(client.waitOutput(" (halted), pc 0x000", at)) << client.out() << client.err();
  ASSERT_TRUE(client.waitOutput("(icd) where\nprog.c:1", at)) << client.out() << client.err();
  EXPECT_EQ(client.finish(), 0) << client.err();
  EXPECT_EQ(client.out().find("(next)", client.out().find("(icd) next\n", client.out().find("prog.c:25 (next)"))),
            std::string::npos)
      << "the step reports no stop of its own\n"
      << client.out();
  EXPECT_EQ(rig.server.finish(), 0) << rig.server.err();
}

// A source directory that holds none of the program's sources is refused
// before anything starts, naming the files the program expects; --force goes
// on with a warning.
TEST(Stepping, AWrongSourceDirectoryIsRefused) {
  const std::string empty = tempPath("_empty/src");
  std::filesystem::create_directories(empty);
  Program refused;
  ASSERT_TRUE(refused.start({ICDCLIENT_BINARY, "--launch", STEP_OBJECT, empty, "--sim", "--batch"}));
  EXPECT_EQ(refused.finish(), 1);
  EXPECT_NE(refused.err().find("icdclient: none of the source files that " + std::string(STEP_OBJECT) +
                               " names (lib.c, prog.c) is in " + empty + " or its parent"),
            std::string::npos)
      << refused.err();
  EXPECT_EQ(refused.out(), "") << "nothing was started";

  Program forced;
  ASSERT_TRUE(forced.start({ICDCLIENT_BINARY, "--launch", STEP_OBJECT, empty, "--sim", "--force", "--batch", "-x",
                            scriptFile("start 5\nquit\n")}));
  EXPECT_EQ(forced.finish(), 0) << forced.err();
  EXPECT_NE(forced.err().find("icdclient: warning: none of the source files"), std::string::npos) << forced.err();
  EXPECT_NE(forced.out().find("target powered at 5 V and reset"), std::string::npos) << forced.out();
}

}  // namespace
}  // namespace e2e
