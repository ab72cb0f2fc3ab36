// Firmware tests end to end: icdclient --launch --sim runs scripts of test
// cases against icdserver and icdsim on the demo program, reports them as
// JUnit XML, and passes --coverage and --profile through to icdsim.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/testing/terminal.h"
#include "tests/e2e/e2e_rig.h"

namespace e2e {
namespace {

class FirmwareTests : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "e2e_firmware_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string file(const std::string& name, const std::string& text = "") {
    const std::string path = dir + "/" + name;
    if (!text.empty()) {
      std::ofstream(path) << text;
    }
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// icdclient on the demo, its own icdserver and icdsim; the exit status.
  int client(std::vector<std::string> more, Program& run) {
    std::vector<std::string> argv = {ICDCLIENT_BINARY, "--launch", DEMO_OBJECT, DEMO_SOURCE_DIR, "--sim", "--batch"};
    argv.insert(argv.end(), more.begin(), more.end());
    EXPECT_TRUE(run.start(argv)) << run.error;
    return run.finish();
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }

  std::string dir;
};

// A passing and a failing case: status 1, the failure named by the script's
// line, the next case run all the same, a well-formed report with one
// failure; icdsim writes the coverage and the profile when the session ends.
TEST_F(FirmwareTests, APassingAndAFailingCase) {
  const std::string script = file("lamp.icd",
                                  "start 5\n"
                                  "test first stop\n"
                                  "break main.c:43\n"
                                  "run\n"
                                  "expect stop main.c:43\n"
                                  "expect reason breakpoint\n"
                                  "expect counter == 1\n"
                                  "test laps\n"
                                  "expect laps == 3\n"
                                  "expect laps == 0\n"
                                  "test after the failure\n"
                                  "expect seen[0] == 0\n");
  const std::string report = file("report.xml");
  const std::string coverage = file("demo.info");
  const std::string profile = file("demo.profile");
  Program run;
  EXPECT_EQ(client({"-x", script, "--junit", report, "--coverage", coverage, "--profile", profile}, run), 1)
      << run.out() << run.err();
  EXPECT_NE(run.err().find(script + ":9: expect failed: laps == 3 (laps is 0)\n"), std::string::npos) << run.err();
  for (const char* shown : {"passed: first stop (", "FAILED: laps (", "passed: after the failure (",
                            ": 3 tests, 2 passed, 1 failed\n"}) {
    EXPECT_NE(run.out().find(shown), std::string::npos) << shown << " in:\n" << run.out();
  }

  const std::string xml = read(report);
  if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + report + "'").c_str()), 0) << xml;
  }
  EXPECT_EQ(count(xml, "<testsuite "), 1u) << xml;
  EXPECT_EQ(count(xml, "<testcase "), 3u) << xml;
  EXPECT_EQ(count(xml, "<failure "), 1u) << xml;
  EXPECT_NE(xml.find("<testsuite name=\"" + script + "\" tests=\"3\" failures=\"1\" errors=\"0\""), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"" + script + ":9: expect failed: laps == 3 (laps is 0)\""),
            std::string::npos)
      << xml;

  // The run went to main.c:43 once: tick() returned early, pattern() never ran.
  const std::string lcov = read(coverage);
  const std::string source = std::filesystem::canonical(std::string(DEMO_SOURCE_DIR) + "/main.c").string();
  for (const char* record : {"DA:42,1\n", "DA:22,1\n", "DA:23,0\n", "DA:30,0\n", "FNDA:1,tick\n", "FNDA:0,pattern\n"}) {
    EXPECT_NE(lcov.find(record), std::string::npos) << record << " in:\n" << lcov;
  }
  EXPECT_NE(lcov.find("SF:" + source + "\n"), std::string::npos) << lcov;
  EXPECT_NE(read(profile).find("tick  main.c:20  INC 0x20\n"), std::string::npos) << read(profile);
}

// Script errors end the script with status 2: an unknown command, an
// expression that names nothing. The cases after them do not run.
TEST_F(FirmwareTests, AScriptErrorEndsItWithStatus2) {
  const struct {
    const char* line;
    const char* message;
  } errors[] = {
      {"rnu", ":3: unknown command 'rnu'"},
      {"expect nosuch == 1", ":3: expect: no symbol \"nosuch\" in the program"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.line);
    const std::string script = file("error.icd", std::string("start 5\ntest one\n") + e.line + "\ntest two\nping\n");
    const std::string report = file("error.xml");
    Program run;
    EXPECT_EQ(client({"-x", script, "--junit", report}, run), 2) << run.out() << run.err();
    EXPECT_NE(run.err().find(script + e.message), std::string::npos) << run.err();
    EXPECT_EQ(run.out().find("test: two"), std::string::npos) << run.out();
    EXPECT_EQ(count(read(report), "<error "), 1u) << read(report);
  }
}

// A target that never stops fails its case after --step-timeout; it is
// halted and the next case runs. --stop-on-failure ends the run there.
TEST_F(FirmwareTests, ATargetThatNeverStopsFailsItsCase) {
  const std::string script = file("never.icd",
                                  "start 5\n"
                                  "test never stops\n"
                                  "break *0x1ff0\n"
                                  "run\n"
                                  "expect laps == 99\n"
                                  "test goes on\n"
                                  "expect reason halted\n"
                                  "clear\n");
  Program run;
  const auto started = Clock::now();
  EXPECT_EQ(client({"-x", script, "--step-timeout", "1"}, run), 1) << run.out() << run.err();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
  EXPECT_NE(run.err().find(script + ":4: the target did not stop within 1 s\n"), std::string::npos) << run.err();
  EXPECT_NE(run.out().find("(halted)"), std::string::npos) << run.out();
  EXPECT_NE(run.out().find("passed: goes on"), std::string::npos) << run.out();

  Program stopping;
  EXPECT_EQ(client({"-x", script, "--step-timeout", "1", "--stop-on-failure"}, stopping), 1) << stopping.err();
  EXPECT_EQ(stopping.out().find("test: goes on"), std::string::npos) << stopping.out();
}

// At the prompt, expect says whether it holds; test belongs in scripts.
TEST_F(FirmwareTests, ExpectAtThePrompt) {
  icdclient::testing::Terminal terminal;
  ASSERT_FALSE(terminal.path().empty());
  ChildProcess client;
  ChildProcess::Setup setup;
  setup.argv = {ICDCLIENT_BINARY, "--launch", DEMO_OBJECT, DEMO_SOURCE_DIR, "--sim"};
  setup.environment = {{"HOME", "/nonexistent"}, {"TERM", "dumb"}};
  setup.captureOutput = false;
  setup.input = setup.output = terminal.path();
  std::string error;
  ASSERT_TRUE(client.start(setup, &error)) << error;
  const struct {
    const char* typed;
    const char* shown;
  } exchanges[] = {
      {"start 5", "target powered at 5 V and reset"},
      {"set 0x24 0x41", "(icd) "},
      {"expect lamp == 'A'", "expect passed: lamp == 'A'"},
      {"expect lamp < 0x40", "expect failed: lamp < 0x40 (lamp is 0x41)"},
      {"test one", "'test NAME' starts a test case in a script"},
  };
  ASSERT_TRUE(terminal.waitShown("(icd) ")) << terminal.shown();
  for (const auto& e : exchanges) {
    ASSERT_TRUE(terminal.type(std::string(e.typed) + "\n"));
    ASSERT_TRUE(terminal.waitShown(e.shown)) << e.typed << ":\n" << terminal.shown();
  }
  ASSERT_TRUE(terminal.type("quit\n"));
  ASSERT_TRUE(client.waitExit(kWaitMs)) << terminal.shown();
  EXPECT_EQ(client.exitStatus(), 0) << terminal.shown();
}

}  // namespace
}  // namespace e2e
