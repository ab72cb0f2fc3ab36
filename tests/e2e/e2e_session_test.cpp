// End to end: icdclient, icdserver and icdsim as the programs they are, on a
// pseudo-terminal (the ICD's line, and icdclient's prompt) and loopback
// sockets, debugging the demo program in both memory layouts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/testing/terminal.h"
#include "tests/e2e/e2e_rig.h"

namespace e2e {
namespace {

using icdclient::testing::Terminal;

std::string scriptFile(const std::string& text) {
  static int count = 0;
  const std::string path =
      ::testing::TempDir() + "e2e_" + std::to_string(::getpid()) + "_" + std::to_string(++count) + ".icd";
  std::ofstream(path) << text;
  return path;
}

class EndToEnd : public ::testing::TestWithParam<Layout> {};

INSTANTIATE_TEST_SUITE_P(Layouts, EndToEnd, ::testing::Values(kFlat, kBanked),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

/// What is typed at the prompt and what must show before the next line.
struct Exchange {
  const char* typed;
  const char* shown;
};

// The demo's walk (demo/README.md): a breakpoint stops behind the first word
// of its line (the demo's jump table leaves no line provably entered from the
// word before it), and says so; step into pattern() and out again; line steps
// over and into the call of the library's delay(), which runs whole; a halt
// while the target runs; the views and writes; a reset at another supply
// voltage. Every stop names its reason, PC and instruction.
const Exchange kSession[] = {
    {"start 5", "target powered at 5 V and reset; it stands at main.c:37, pc 0x0000: JMP #0xf"},
    {"break main.c:43", "breakpoint 1 at main.c:43"},
    {"run",
     "breakpoint at main.c:43 hit; the ICD stops after the line's first instruction\r\n"
     "stopped at main.c:43 (breakpoint), pc 0x0014: CALL #0x1\r\n43\t        lamp = pattern(laps);\r\nsupply 5.0 V"},
    {"step", "stopped at main.c:29 (step), pc 0x0001: AND R0, #0x3"},
    {"finish", "stopped at main.c:43 (finish), pc 0x0015: MOV 0x24, R0"},
    {"next", "stopped at main.c:44 (next), pc 0x0016: MOV R0, 0x23"},
    {"display counter", "1: counter = 1"},
    {"break main.c:46", "breakpoint 2 at main.c:46"},
    {"run", "stopped at main.c:46 (breakpoint), pc 0x1011: MOV R0, #0x3"},
    {"step", "stopped at main.c:47 (step), pc 0x1013: JMP #0x12"},  // delay() ran whole
    {"step", "stopped at main.c:42 (step), pc 0x0012: CALL #0x8"},
    {"next",
     "stopped at main.c:43 (next), pc 0x0013: MOV R0, 0x23\r\n43\t        lamp = pattern(laps);\r\n"
     "1: counter = 2"},
    {"clear", "breakpoint 2 cleared"},
    {"run", "running"},
    {"halt", " (halted), pc 0x"},
    {"x/2xb 0x20", "0x20 <counter>:\t0x"},
    {"set 0x24 0x0f", "0x0024 set to 0x0f"},
    {"print lamp", "$1 = 15"},
    {"set var total = 70000", "total set to 70000"},
    {"print/x total", "$2 = 0x11170"},
    {"x/4xb &total", "0x32 <total>:\t0x70\t0x11\t0x01\t0x00"},
    {"x 0x24 1", "0x24 <lamp>:\t0x0f"},
    {"setreg 1 0x55", "R1 set to 0x55"},
    {"info registers", "r1   0x55     85"},
    {"ee 0 2", "0x000:  0x0000 0x0000"},
    {"dee 0 2", "0x000:  0x00 0x00"},
    {"vdd 3.3", "supply set to 3.3 V"},
    {"reset", "stopped at main.c:37 (reset), pc 0x0000: JMP #0xf\r\n37\tvoid main(void)\r\nsupply 3.3 V"},
    {"where", "main.c:37, pc 0x0000: JMP #0xf"},
};

// icdclient starts icdsim and icdserver itself (--launch --sim) and runs its
// prompt on a pseudo-terminal; quit ends all three.
TEST_P(EndToEnd, AWholeSessionAtThePrompt) {
  Terminal terminal;
  ASSERT_FALSE(terminal.path().empty());
  ChildProcess client;
  ChildProcess::Setup setup;
  setup.argv = {ICDCLIENT_BINARY, "--launch", DEMO_OBJECT, DEMO_SOURCE_DIR, "--sim"};
  if (GetParam().name == std::string("banked")) {
    setup.argv.insert(setup.argv.end(), {"--core", "02"});
  }
  setup.environment = {{"HOME", "/nonexistent"}, {"TERM", "dumb"}};
  setup.captureOutput = false;
  setup.input = setup.output = terminal.path();
  std::string error;
  ASSERT_TRUE(client.start(setup, &error)) << error;
  ASSERT_TRUE(terminal.waitShown("(icd) ")) << terminal.shown();
  for (const Exchange& e : kSession) {
    ASSERT_TRUE(terminal.type(std::string(e.typed) + "\n"));
    ASSERT_TRUE(terminal.waitShown(e.shown)) << "after '" << e.typed << "', expected '" << e.shown << "'; shown:\n"
                                             << terminal.shown();
  }
  ASSERT_TRUE(terminal.type("quit\n"));
  ASSERT_TRUE(client.waitExit(kWaitMs)) << terminal.shown();
  EXPECT_EQ(client.exitStatus(), 0) << terminal.shown();
  EXPECT_EQ(terminal.shown().find("error"), std::string::npos) << terminal.shown();
}

// The IDE's side goes away while the target runs: the server ends the session
// by itself, at once, with status 0; the simulator ends when the server lets
// the line go.
TEST_P(EndToEnd, TheServerEndsWhenTheClientVanishesMidRun) {
  Rig rig;
  ASSERT_TRUE(rig.start(GetParam())) << rig.sim.error << rig.server.error;
  Program client;
  ASSERT_TRUE(client.start(rig.clientArguments({"--batch", "--echo", "-x", scriptFile("start 5\nclear\nrun\nrun\n")})));
  size_t at = 0;
  ASSERT_TRUE(client.waitOutput("stopped at main.c:39 (reset vector; the ICD's break cell is 0)", at))
      << client.out() << client.err();
  ASSERT_TRUE(client.waitOutput("running", at)) << client.out() << client.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the target runs
  ::kill(static_cast<pid_t>(client.process.pid()), SIGKILL);
  const auto killed = Clock::now();
  EXPECT_EQ(rig.server.finish(kWaitMs), 0) << rig.server.err();
  // The server notices the closed connections at once (well under a second
  // when measured); the bound is loose for a shared, loaded machine, yet far
  // below the 10 s the server would take if it waited for a time-out.
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(5)) << "the server took its time to notice";
  EXPECT_EQ(rig.server.err(), "");
  EXPECT_EQ(rig.sim.finish(kWaitMs), 0) << rig.sim.err();
}

// A halt while a line step runs abandons it: the target stops where it was
// (in the library's delay(), carried out to the caller's next line), and the
// step never reports a stop of its own. The target is slowed and delay()
// given a long count, so the step lasts seconds.
TEST_P(EndToEnd, AHaltAbandonsAStepOver) {
  Rig rig;
  ASSERT_TRUE(rig.start(GetParam(), {"--mips", "0.0002"})) << rig.sim.error << rig.server.error;
  Program client;
  const std::string script = "start 5\nbreak main.c:46\nrun\nstepi\nsetreg 0 255\nclear\nnext\nwhere\n";
  ASSERT_TRUE(client.start(rig.clientArguments({"--object", DEMO_OBJECT, "--echo", "-x", scriptFile(script)})));
  size_t at = 0;
  ASSERT_TRUE(client.waitOutput("(icd) next\n", at)) << client.out() << client.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(static_cast<pid_t>(client.process.pid()), SIGINT);  // halts the target, as Ctrl-C does
  ASSERT_TRUE(client.waitOutput("stopped at main.c:47 (halted), pc 0x1013: JMP #0x12", at))
      << client.out() << client.err();
  ASSERT_TRUE(client.waitOutput("(icd) where\nmain.c:47", at)) << client.out() << client.err();
  EXPECT_EQ(client.finish(), 0) << client.err();
  EXPECT_EQ(client.out().find("(next)"), std::string::npos) << client.out();
  EXPECT_EQ(rig.server.finish(), 0) << rig.server.err();
}

// An answer spoilt on the line (a wrong checksum) is reported on the server's
// console, asked for again, and the session goes on unharmed.
TEST_P(EndToEnd, ASpoiltFrameIsRecovered) {
  const std::vector<std::vector<std::string>> faults = {{"--corrupt-answer", "5"}, {"--corrupt-answer", "20,2"}};
  for (const std::vector<std::string>& fault : faults) {
    SCOPED_TRACE(fault[0] + " " + fault[1]);
    Rig rig;
    ASSERT_TRUE(rig.start(GetParam(), fault)) << rig.sim.error << rig.server.error;
    Program client;
    const std::string script = "start 5\nbreak main.c:44\nrun\nprint lamp\nset 0x20 9\nx 0x20 1\nquit\n";
    ASSERT_TRUE(client.start(rig.clientArguments({"--batch", "-x", scriptFile(script)})));
    EXPECT_EQ(client.finish(), 0) << client.out() << client.err();
    EXPECT_NE(client.out().find("stopped at main.c:44 (breakpoint)\n"), std::string::npos)
        << client.out();
    EXPECT_NE(client.out().find("lamp = 1 (0x01) at 0x0024"), std::string::npos) << client.out();
    EXPECT_NE(client.out().find("0x20:\t0x09\n"), std::string::npos) << client.out();
    EXPECT_EQ(rig.server.finish(), 0) << rig.server.err();
    EXPECT_NE(rig.server.err().find("Receive date Error\n"), std::string::npos) << "the fault was not met";
  }
}

// An ICD that stops answering, or hangs up, ends the session: the server's
// fatal message, "stoped$unexpected\n" to the IDE, status -1 (255).
TEST_P(EndToEnd, ADeadIcdEndsTheSession) {
  const std::vector<std::vector<std::string>> faults = {{"--silent-after", "20"}, {"--hang-up-after", "20"}};
  for (const std::vector<std::string>& fault : faults) {
    SCOPED_TRACE(fault[0]);
    Rig rig;
    ASSERT_TRUE(rig.start(GetParam(), fault)) << rig.sim.error << rig.server.error;
    Program client;
    const std::string script = "start$5\nbreak$main.c$43\nrun\nregistery\n";
    ASSERT_TRUE(client.start(rig.clientArguments({"--batch", "--raw", "-x", scriptFile(script)})));
    EXPECT_EQ(client.finish(), 1) << client.out() << client.err();
    EXPECT_NE(client.out().find("event: stoped$unexpected\\n\n"), std::string::npos) << client.out();
    EXPECT_EQ(rig.server.finish(), 255);
    EXPECT_NE(rig.server.err().find("send date Error,Please check and try again!"), std::string::npos)
        << rig.server.err();
  }
}

}  // namespace
}  // namespace e2e
