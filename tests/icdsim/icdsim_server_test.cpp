// icdsim against the real icdserver: the server finds the virtual ICD through
// ICD_SERIAL_PORTS, runs a session through it, and meets each of its faults
// with the link's retries and fatal errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/ide_client.h"
#include "tests/support/sample_program.h"

namespace icdserver::testing {
namespace {

// Concatenates text the given number of times; zero gives an empty string. For example,
// repeated("send date Error\n", 4) is four such lines, the form the server's standard error takes
// for repeated failed tries.
std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// One icdsim fault setting and what icdserver must show under it; simArguments go after the
// --object and --trace options, and serverStatus and serverErr are compared exactly once the
// server has exited.
struct FaultRun {
  const char* name;
  std::vector<std::string> simArguments;
  /// Sent after the start command, each answered "ok\n" when the session lives.
  std::vector<std::string> commands;
  // Zero means the session must start and accept every command; any other value means the test
  // instead expects the "stoped$unexpected" event and that exit status.
  int serverStatus;
  std::string serverErr;
  /// A note the trace must hold (the fault was committed).
  std::string traced;
};

// Each entry becomes one test instance, named by its name. Here a fault met once leaves the status
// at 0, while the runs that repeat it four times, stay silent or refuse a status expect 255.
const FaultRun RUNS[] = {
    {"NoFault", {}, {"voltage$3.3"}, 0, "", ""},
    {"CorruptAnswerOnce", {"--corrupt-answer=1"}, {"voltage$3.3"}, 0, "Receive date Error\n", "wrong checksum"},
    {"CorruptAnswerFourTimes", {"--corrupt-answer=1,4"}, {}, 255,
     repeated("Receive date Error\n", 4) + "receive date Error,Please check and try again!\n", "wrong checksum"},
    {"WrongEchoOnce", {"--wrong-echo=2"}, {"voltage$3.3"}, 0, "", "wrong echo"},
    {"WrongEchoFourTimes", {"--wrong-echo=2,4"}, {}, 255, "receive date Error,Please check and try again!\n",
     "wrong echo"},
    {"WithheldAcknowledgement", {"--withhold-ack=2"}, {"voltage$3.3"}, 0, "send date Error\n",
     "no acknowledgement"},
    {"SilentAfterOne", {"--silent-after=1"}, {}, 255,
     repeated("send date Error\n", 4) + "send date Error,Please check and try again!\n", "silence"},
    {"SilentFromTheStart", {"--silent-after=0"}, {}, 255, "Debugger No Find!\n", "silence"},
    {"PowerUpRefused", {"--wrong-status=0x39"}, {}, 255, "Start Debug,But Power Up Failed!\n", "refused"},
    {"VoltageRefused", {"--wrong-status=58"}, {}, 255, "Start Debug,But Set Power Voltage Failed!\n", "refused"},
    {"HaltRefused", {"--wrong-status=0x66"}, {}, 255,
     "Target Halt Failed,Error Code:45\nStart Debug,But Reset Failed!\n", "refused"},
    {"ResetRefused", {"--wrong-status=0x69"}, {}, 255, "Error Code:0x45\nStart Debug,But Reset Failed!\n",
     "refused"},
    {"HangUpAfterTwo", {"--hang-up-after=2"}, {}, 255, "send date Error,Please check and try again!\n", "hang-up"},
};

// Googletest prints a parameter through this in failure messages, so a failing run shows its name
// rather than its bytes.
void PrintTo(const FaultRun& run, std::ostream* os) { *os << run.name; }

class IcdsimWithServer : public ::testing::TestWithParam<FaultRun> {};

// Reads a whole file into a string; a file that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_P(IcdsimWithServer, StartsASessionOrMeetsTheFault) {
  const FaultRun& run = GetParam();
  const std::string dir = ::testing::TempDir() + "icdsim_server_" + run.name;
  const std::string object = writeSampleProgram(dir);
  const std::string trace = dir + "/trace.txt";
  std::vector<std::string> simArguments = {ICDSIM_BINARY, "--object", object, "--trace", trace};
  simArguments.insert(simArguments.end(), run.simArguments.begin(), run.simArguments.end());
  // The simulator's first line names the line it serves; the server is told to look for the ICD
  // there through ICD_SERIAL_PORTS.
  ChildProcess sim(simArguments);
  const std::optional<std::string> port = sim.firstLine();
  ASSERT_TRUE(port.has_value()) << sim.err();

  const int requestPort = freeLoopbackPort();
  const int eventPort = freeLoopbackPort();
  ChildProcess server({ICDSERVER_BINARY, std::to_string(requestPort), std::to_string(eventPort), dir, object, "4096"},
                      {{"ICD_SERIAL_PORTS", *port}, {"ICDSERVER_BIND_ADDRESS", "127.0.0.1"}});
  IdeClient request;
  IdeClient event;
  ASSERT_TRUE(request.connectTo(requestPort));
  ASSERT_TRUE(event.connectTo(eventPort));
  // The first event tells whether the server found the ICD at all: "debuggerStarted", or
  // "stoped$unexpected" when the fault already broke the search, as with SilentFromTheStart. The
  // 15 s wait leaves room for the search's retries.
  const std::optional<std::string> first = event.readText(15000);
  if (first != "debuggerStarted\n") {
    EXPECT_EQ(first, "stoped$unexpected\n");
  } else {
    ASSERT_TRUE(request.send("start$5\n"));
    const int wait = 20000;  // four withheld acknowledgements take 8 s
    if (run.serverStatus == 0) {
      EXPECT_EQ(request.readText(wait), "ok\n");
      for (const std::string& command : run.commands) {
        ASSERT_TRUE(request.send(command + "\n"));
        EXPECT_EQ(request.readText(wait), "ok\n") << command;
      }
      ASSERT_TRUE(request.send("stop\n"));
      EXPECT_EQ(request.readText(), "ok\n");
      EXPECT_EQ(event.readText(), "stoped$client\n");
    } else {
      EXPECT_EQ(event.readText(wait), "stoped$unexpected\n");
    }
  }
  // The server must end by itself within 20 s, after a clean stop or after its fatal error.
  EXPECT_EQ(server.wait(20000), run.serverStatus);
  EXPECT_EQ(server.err(), run.serverErr);
  EXPECT_NE(server.out().find("Looking for the ICD"), std::string::npos) << server.out();
  // Only NoFault has no note; every other run must have its fault recorded in the simulator's
  // trace file, under a "fault: " line.
  if (!run.traced.empty()) {
    EXPECT_NE(slurp(trace).find("fault: "), std::string::npos);
    EXPECT_NE(slurp(trace).find(run.traced), std::string::npos) << slurp(trace);
  }
  // A hang-up fault ends icdsim by itself; every other run is ended with SIGTERM, and either way
  // it must exit with 0 and print nothing on standard error.
  if (std::string(run.name).rfind("HangUp", 0) == 0) {
    EXPECT_EQ(sim.wait(), 0);  // the hang-up ends icdsim
  } else {
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
  }
  EXPECT_EQ(sim.err(), "");
}

// The name generator uses run.name as the instance suffix, so each run can be picked alone with a
// googletest filter.
INSTANTIATE_TEST_SUITE_P(Faults, IcdsimWithServer, ::testing::ValuesIn(RUNS),
                         [](const ::testing::TestParamInfo<FaultRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace icdserver::testing
