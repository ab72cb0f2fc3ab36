// A debug session of the IDE through the real icdserver on icdsim: start,
// run, halt, a step, stop. The server's run command must be built for this;
// in a build whose server answers it with "ng" the test is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "objlib/coff_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/ide_client.h"

namespace icdserver::testing {
namespace {

/// main.c lines 10..15 at words 0..5: 0: NOP; 1: CALL 4; 2: JMP 1; 3: NOP;
/// 4: INC 0x20; 5: CRET. The loop never comes back to 0, the break address
/// of a run without a breakpoint.
std::string writeProgram(const std::string& dir) {
  m16::coff_builder b;
  b.set_processor(m16::find_processor_by_name("qz5r480"));
  const uint16_t code[] = {0x0000, 0xD004, 0xC001, 0x0000, 0x0B20, 0x0008};
  const int text = b.add_code_section(".text", 0, code);
  const int bss = b.add_bss_section(".bss", 0x20, 1);
  const uint32_t main_c = b.add_file_symbol("main.c");
  for (uint16_t i = 0; i < 6; ++i) b.add_line(text, main_c, static_cast<uint16_t>(10 + i), i);
  b.add_symbol({"counter", 0x20, static_cast<int16_t>(bss), 0, 0, m16::coff::CLASS_EXTERNAL, {}});
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/main.c") << "int counter;\n";
  m16::write_file_bytes(dir + "/program.cof", b.bytes());
  return dir + "/program.cof";
}

/// icdsim serving an object and icdserver on it, with the IDE's two
/// connections.
struct ServedProgram {
  ServedProgram(const std::string& dir, const std::string& object)
      : sim({ICDSIM_BINARY, "--object", object, "--exit-on-hangup"}),
        port(sim.firstLine()),
        server({ICDSERVER_BINARY, std::to_string(requestPort), std::to_string(eventPort), dir, object, "4096"},
               {{"ICD_SERIAL_PORTS", port.value_or("")}}) {}

  /// Connects both channels and reads the server's greeting.
  ::testing::AssertionResult connect() {
    if (!port) {
      return ::testing::AssertionFailure() << "icdsim named no line: " << sim.err();
    }
    if (!request.connectTo(requestPort) || !event.connectTo(eventPort)) {
      return ::testing::AssertionFailure() << "cannot connect to icdserver: " << server.err();
    }
    const std::optional<std::string> greeting = event.readText();
    if (greeting != "debuggerStarted\n") {
      return ::testing::AssertionFailure() << "greeting: " << greeting.value_or("(none)");
    }
    return ::testing::AssertionSuccess();
  }

  ChildProcess sim;
  std::optional<std::string> port;
  int requestPort = freeLoopbackPort();
  int eventPort = freeLoopbackPort();
  ChildProcess server;
  IdeClient request;
  IdeClient event;
};

TEST(IcdsimSession, StartRunHaltStepStop) {
  const std::string dir = ::testing::TempDir() + "icdsim_session_" + std::to_string(::getpid());
  const std::string object = writeProgram(dir);
  ServedProgram served(dir, object);
  ASSERT_TRUE(served.connect());
  ChildProcess& sim = served.sim;
  ChildProcess& server = served.server;
  IdeClient& request = served.request;
  IdeClient& event = served.event;
  ASSERT_TRUE(request.send("start$5\n"));
  ASSERT_EQ(request.readText(), "ok\n");

  ASSERT_TRUE(request.send("run\n"));
  const std::optional<std::string> ran = request.readText();
  if (ran == "ng\n") {
    GTEST_SKIP() << "this icdserver has no run command yet";
  }
  ASSERT_EQ(ran, "ok\n");
  EXPECT_EQ(event.readText(), "run$client\n");
  // No breakpoint arms address 0: the first run stops behind the word there.
  EXPECT_EQ(event.readText(10000), "suspended$breakpoint$5.0$main.c$11\n");
  ASSERT_TRUE(request.send("run\n"));
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(event.readText(), "run$client\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(request.send("halt\n"));
  EXPECT_EQ(request.readText(), "ok\n");
  const std::string halted = event.readText(10000).value_or("");
  EXPECT_EQ(halted.rfind("suspended$client$5.0$main.c$1", 0), 0u) << halted;

  ASSERT_TRUE(request.send("stepinto\n"));
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(event.readText(), "run$stepinto\n");
  const std::string stepped = event.readText(10000).value_or("");
  EXPECT_EQ(stepped.rfind("suspended$stepinto$5.0$main.c$1", 0), 0u) << stepped;

  ASSERT_TRUE(request.send("stop\n"));
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(event.readText(), "stoped$client\n");
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.err(), "");
  EXPECT_EQ(sim.wait(), 0);  // the server closed the port
}

/// main.c lines 10..16 at words 0..6: an endless main loop around a call
/// whose routine calls one that spins. 0: NOP; 1: CALL 4; 2: JMP 1; 3: NOP;
/// 4: CALL 6; 5: CRET; 6: JMP 6.
std::string writeEndlessProgram(const std::string& dir) {
  m16::coff_builder b;
  b.set_processor(m16::find_processor_by_name("qz5r480"));
  const uint16_t code[] = {0x0000, 0xD004, 0xC001, 0x0000, 0xD006, 0x0008, 0xC006};
  const int text = b.add_code_section(".text", 0, code);
  const uint32_t main_c = b.add_file_symbol("main.c");
  for (uint16_t i = 0; i < 7; ++i) b.add_line(text, main_c, static_cast<uint16_t>(10 + i), i);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/main.c") << "void main(void) { for (;;) spin(); }\n";
  m16::write_file_bytes(dir + "/endless.cof", b.bytes());
  return dir + "/endless.cof";
}

// Steps out where no return lies ahead end by themselves, and a halt behind
// another request still ends a wait that only a halt can end.
TEST(IcdsimSession, NoWaitOutlivesAnEndlessLoopOrAQueuedHalt) {
  const std::string dir = ::testing::TempDir() + "icdsim_endless_" + std::to_string(::getpid());
  const std::string object = writeEndlessProgram(dir);
  ServedProgram served(dir, object);
  ASSERT_TRUE(served.connect());
  ChildProcess& sim = served.sim;
  ChildProcess& server = served.server;
  IdeClient& request = served.request;
  IdeClient& event = served.event;
  const auto command = [&](const std::string& line) {
    EXPECT_TRUE(request.send(line));
    return request.readText(10000).value_or("(no reply)");
  };
  EXPECT_EQ(command("start$5\n"), "ok\n");
  EXPECT_EQ(command("reset\n"), "ok\n");
  EXPECT_EQ(event.readText(10000), "suspended$reset$5.0$main.c$10\n");

  // Right after the reset, at 0 with no breakpoint: the way leads into the
  // main loop, and the step ends where the target stands.
  EXPECT_EQ(command("stepout\n"), "ok\n");
  EXPECT_EQ(event.readText(), "run$stepout\n");
  EXPECT_EQ(event.readText(10000), "suspended$stepout$5.0$main.c$10\n");

  // Into the routine at 4: its return lies ahead, but the target never gets
  // there (the routine it calls spins). A register view, then a halt, while
  // the step waits: the halt behind it ends the wait, and both run in turn.
  for (const char* line : {"11", "14"}) {
    EXPECT_EQ(command("stepinto\n"), "ok\n");
    EXPECT_EQ(event.readText(), "run$stepinto\n");
    EXPECT_EQ(event.readText(10000), "suspended$stepinto$5.0$main.c$" + std::string(line) + "\n");
  }
  EXPECT_EQ(command("stepout\n"), "ok\n");
  EXPECT_EQ(event.readText(), "run$stepout\n");
  ASSERT_TRUE(request.send("registery\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // apart, so that they stay two requests
  ASSERT_TRUE(request.send("halt\n"));
  EXPECT_EQ(request.readText(10000).value_or("").rfind("regs$PC|", 0), 0u);
  EXPECT_EQ(request.readText(10000), "ok\n");
  EXPECT_EQ(event.readText(10000), "suspended$client$5.0$main.c$16\n");

  // Standing in the spinning routine: no return ahead either.
  EXPECT_EQ(command("stepout\n"), "ok\n");
  EXPECT_EQ(event.readText(), "run$stepout\n");
  EXPECT_EQ(event.readText(10000), "suspended$stepout$5.0$main.c$16\n");

  EXPECT_EQ(command("stop\n"), "ok\n");
  EXPECT_EQ(event.readText(), "stoped$client\n");
  EXPECT_EQ(server.wait(), 0);
  EXPECT_NE(server.out().find("Step out: no return ahead of 0x0000 (the code goes round at 0x0001)"),
            std::string::npos)
      << server.out();
  EXPECT_EQ(sim.wait(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace icdserver::testing
