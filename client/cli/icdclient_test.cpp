// icdclient as a program: scripts, raw mode, the prompt, --launch with
// stand-ins for icdserver and icdsim, and the end of everything it started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "client/process.h"
#include "objlib/coff_writer.h"
#include "client/testing/fake_server.h"
#include "client/testing/terminal.h"
#include "tools/m16as/assembler.h"

namespace icdclient {
namespace {

using testing::FakeResponse;
using testing::FakeServer;
using testing::Terminal;
using Clock = std::chrono::steady_clock;

// Every exit and output wait in this file allows this many milliseconds.
constexpr int kExitMs = 20000;  // generous: the machine is shared

// Returns the whole file; a file that cannot be opened gives "".
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the state field of /proc/PID/stat, the character two places after the last ')'; rfind is
// used because the command name may itself hold ')'. A missing file or state 'Z' (ended, not yet
// reaped) counts as gone. The do-while reads at least once, then polls every 20 ms until the
// deadline.
bool processGone(long pid, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return false;
}

// A run of icdclient with its output collected.
class ClientRun {
 public:
  // Runs ICDCLIENT_PATH with args, standard input from input, and the given environment plus HOME
  // naming a directory that does not exist, so no home directory can take part.
  ClientRun(std::vector<std::string> args, const std::string& input = "/dev/null",
            std::vector<std::pair<std::string, std::string>> environment = {}) {
    ChildProcess::Setup setup;
    setup.argv = {ICDCLIENT_PATH};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.input = input;
    setup.environment = std::move(environment);
    setup.environment.emplace_back("HOME", "/nonexistent");
    started_ = process_.start(setup, &error_);
    // Each output line is appended with its newline to err_ or out_ under mutex_; out() and err()
    // take the same lock to read.
    process_.pumpOutput([this](bool isError, const std::string& line) {
      std::lock_guard lock(mutex_);
      (isError ? err_ : out_) += line + "\n";
    });
  }

  bool started() const { return started_; }
  long pid() const { return process_.pid(); }
  /// The exit status, or -1 when it did not end in time.
  int finish(int timeoutMs = kExitMs) {
    // On timeout the child is ended with end(100) and -1 is returned; otherwise the exit status.
    if (!process_.waitExit(timeoutMs)) {
      process_.end(100);
      return -1;
    }
    process_.end(0);  // drains the output
    return process_.exitStatus();
  }
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }
  // Polls the collected standard output every 10 ms until text appears or the deadline passes.
  bool waitOutput(const std::string& text, int timeoutMs = kExitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out().find(text) == std::string::npos) {
      if (Clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  ChildProcess process_;
  bool started_ = false;
  std::string error_;
  std::mutex mutex_;
  std::string out_;
  std::string err_;
};

class IcdclientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/icdclient_test.XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern itself, so pattern then holds the directory's name.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    std::ofstream(dir + "/main.c") << "int counter;\n\nvoid main(void) {\n  for (;;) {\n    bump();\n  }\n}\n"
                                   << "line 8\nline 9\nline 10\nline 11\n  counter++;\nline 13\n";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  std::string script(const std::string& text) {
    // Scripts are numbered s1.icd, s2.icd, ..., so several in one test never overwrite each other.
    const std::string path = dir + "/s" + std::to_string(++scripts) + ".icd";
    std::ofstream(path) << text;
    return path;
  }
  std::vector<std::string> connectArgs() {
    // Points icdclient at the fake server's two ports and at the temporary directory for sources.
    return {"--request-port", std::to_string(server.requestPort()), "--event-port",
            std::to_string(server.eventPort()), "--source-dir", dir, "--stop-timeout", "20"};
  }
  /// Starts icdclient at its prompt on terminal, connected to the server,
  /// with TERM set to term.
  bool startOnTerminal(Terminal& terminal, ChildProcess& client, const char* term) {
    // An empty path means no pseudo-terminal could be opened.
    if (terminal.path().empty()) {
      return false;
    }
    ChildProcess::Setup setup;
    setup.argv = plus({ICDCLIENT_PATH}, connectArgs());
    setup.environment = {{"HOME", "/nonexistent"}, {"TERM", term}};
    // Output goes to the terminal itself, not to pipes; the test reads it through
    // terminal.shown().
    setup.captureOutput = false;
    setup.input = setup.output = terminal.path();
    std::string error;
    const bool started = client.start(setup, &error);
    EXPECT_TRUE(started) << error;
    return started;
  }
  static std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  std::string dir;
  int scripts = 0;
  FakeServer server;
};

TEST_F(IcdclientTest, ABatchScriptSendsItsWordsAndShowsWhatCameBack) {
  // Each script word becomes one server request. Traced: "x 0x20 2" sends "rams$32$2" (0x20 is
  // 32), "set 0x21 7" sends "setram$33$7", "ee 0x10 2" sends "widerom$16$2", and "info registers"
  // sends "registery". After "next" the watched counter is read again, and the run ends with
  // "stop" though the script has no quit.
  ClientRun run(plus(connectArgs(), {"--batch", "-x",
                                     script("start 5\nbreak main.c:12\nrun\nwatch counter\nnext\n"
                                            "x 0x20 2\ninfo registers\nee 0x10 2\nwhere\n"
                                            "clear\nset 0x21 7\nsetreg 2 0x10\nvdd 4\nunwatch counter\n")}));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.finish(), 0) << run.err();
  // Without the program's object (no --object) the steps are the server's,
  // one instruction each, and positions are the server's.
  EXPECT_EQ(server.received(),
            (std::vector<std::string>{"start$5", "break$main.c$12", "run", "watch$counter", "stepover",
                                      "watch$counter", "rams$32$2", "registery", "widerom$16$2", "clear",
                                      "setram$33$7", "setregs$2$16", "setvoltvalue$4", "stop"}));
  const std::string out = run.out();
  // Fragments of the output, each checked on its own; the order between them is not checked.
  for (const char* expected :
       {"breakpoint 1 at main.c:12\n",
        "running\nbreakpoint at main.c:12 hit; the ICD stops after the line's first instruction\n"
        "stopped at main.c:12 (breakpoint)\n12\t  counter++;\nsupply 5.0 V\n",
        "(without the program's object, step and next move one instruction; --object names it)\n"
        "stopped at main.c:13 (next)\n13\tline 13\n1: counter = 5 (0x05) at 0x0020\n",
        "0x20:\t0x05\t0x06\n", "r7   0xff     255\n", "0x010:  0x1234 0xabcd\n", "main.c:13\n13\tline 13\n",
        // Every change is confirmed in one line.
        "breakpoint 1 cleared\n0x0021 set to 0x07\nR2 set to 0x10\nsupply set to 4.0 V\ndisplay 1 deleted (counter)\n",
        "session ended\n"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
  }
}

TEST_F(IcdclientTest, TheFirstFailingLineEndsTheScript) {
  server.on(517, FakeResponse{{"ng\n"}, {}, 0, false, false});
  const std::string path = script("start\nbreak main.c:99\nrun\n");
  ClientRun run(plus(connectArgs(), {"--batch", "-x", path}));
  EXPECT_EQ(run.finish(), 1);
  EXPECT_NE(run.err().find(path + ":2: break: no code at main.c:99"), std::string::npos) << run.err();
  // start without a supply voltage is sent as "start$0".
  EXPECT_EQ(server.received(), (std::vector<std::string>{"start$0", "break$main.c$99", "stop"}));
}

TEST_F(IcdclientTest, CommandsBeforeStartAreRefusedHere) {
  // Refused by the client itself, so nothing but the refusal is checked.
  ClientRun notStarted(plus(connectArgs(), {"--batch", "-x", script("ram\n")}));
  EXPECT_EQ(notStarted.finish(), 1);
  EXPECT_NE(notStarted.err().find("not started yet"), std::string::npos) << notStarted.err();
}

TEST_F(IcdclientTest, RawModeSendsLinesAsTypedAndStillWaitsForStops) {
  // Raw lines go to the server exactly as written, the unknown "bogus$1" included, and the
  // server's warning is printed as it came.
  const std::string input = script("start$5\nstepinto\nregistery\nbogus$1\nstop\n");
  ClientRun run(plus(connectArgs(), {"--raw"}), input);
  EXPECT_EQ(run.finish(), 0) << run.err();
  EXPECT_EQ(server.received(), (std::vector<std::string>{"start$5", "stepinto", "registery", "bogus$1", "stop"}));
  const std::string out = run.out();
  // In raw mode each event is printed after "event: " with its newline shown as \n.
  for (const char* expected :
       {"ok\nok\nevent: run$stepinto\\n\nevent: suspended$stepinto$5.0$main.c$13\\n\nregs$PC|01a4$R0|00",
        "Warning: it is not a valid debug command, please check to the debugger help manuls\nok\nevent: stoped$client"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
  }
}

TEST_F(IcdclientTest, AServerThatFailsEndsTheRunWithStatusOne) {
  server.on(886, FakeResponse{{"ok\n"}, {"run$stepinto\n", "stoped$unexpected\n"}, 0, true, false});
  ClientRun run(plus(connectArgs(), {"--batch", "-x", script("start\nstep\nrun\n")}));
  // An event ending the session with reason unexpected makes the exit status 1, even in
  // mid-script.
  EXPECT_EQ(run.finish(), 1);
  EXPECT_NE(run.err().find("the debug server ended the session after an error"), std::string::npos) << run.err();
}

TEST_F(IcdclientTest, QuitBeforeStartEndsTheSessionAsTheServerExpects) {
  // quit before any start sends only "stop".
  ClientRun run(connectArgs(), script("quit\n"));
  EXPECT_EQ(run.finish(), 0) << run.err();
  EXPECT_EQ(server.received(), (std::vector<std::string>{"stop"})) << "a first command other than start ends it";
}

TEST_F(IcdclientTest, TheUsageIsExplained) {
  // No arguments: status 2 and a pointer to --help on standard error.
  ClientRun none({});
  EXPECT_EQ(none.finish(), 2);
  EXPECT_NE(none.err().find("Try 'icdclient --help'."), std::string::npos);
  ClientRun help({"--help"});
  EXPECT_EQ(help.finish(), 0);
  EXPECT_NE(help.out().find("--launch OBJECT SOURCEDIR"), std::string::npos);
  ClientRun version({"--version"});
  EXPECT_EQ(version.finish(), 0);
  // rfind at position 0 checks that the output starts with "icdclient ".
  EXPECT_EQ(version.out().rfind("icdclient ", 0), 0u);
}

class LaunchTest : public IcdclientTest {
 protected:
  void SetUp() override {
    IcdclientTest::SetUp();
    // The program: a word with a line of main.c, which the directory holds.
    m16::coff_builder object;
    const uint16_t words[] = {0x0000};
    const int text = object.add_code_section(".text", 0, words);
    object.add_line(text, object.add_file_symbol("main.c"), 12, 0);
    const std::vector<uint8_t> bytes = object.bytes();
    std::ofstream(dir + "/demo.cof", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> launchArgs() {
    // Positions that tests replace: 1 is the object, 2 the source directory, 5 the server program.
    return {"--launch", dir + "/demo.cof", dir, "--sim", "--server-program", FAKE_ICDSERVER_PATH,
            "--sim-program", FAKE_ICDSIM_PATH, "--stop-timeout", "20"};
  }
  std::vector<std::pair<std::string, std::string>> environment(bool runForever = false) {
    // The fake programs write their arguments and pids into FAKE_DIR as NAME.args and NAME.pid;
    // FAKE_RUN_FOREVER is "1" or "0".
    return {{"FAKE_DIR", dir}, {"FAKE_RUN_FOREVER", runForever ? "1" : "0"}};
  }
  // A missing pid file gives 0 from atol.
  long pidOf(const char* program) { return std::atol(readFile(dir + "/" + program + ".pid").c_str()); }
};

TEST_F(LaunchTest, StartsTheServerWithTheLayoutAndTheSimsTerminalAndEndsBoth) {
  // --words 4096 replaces the default 8192 in both programs' argument lists, and --core 02 reaches
  // both.
  ClientRun run(plus(launchArgs(), {"--core", "02", "--words", "4096", "--batch", "-x", script("start 5\nstep\n")}),
                "/dev/null", environment());
  EXPECT_EQ(run.finish(), 0) << run.err();
  EXPECT_NE(run.out().find("stopped at main.c:13 (step), pc 0x01a4"), std::string::npos) << run.out();
  const std::string serverArgs = readFile(dir + "/icdserver.args");
  // The server's arguments are read one per line; the last names the serial port from the fake
  // simulator's terminal.
  EXPECT_NE(serverArgs.find("\n" + dir + "\n" + dir + "/demo.cof\n4096\n02\nICD_SERIAL_PORTS=/dev/pts/fake\n"),
            std::string::npos)
      << serverArgs;
  EXPECT_EQ(readFile(dir + "/icdsim.args"), "--object\n" + dir + "/demo.cof\n--program-words\n4096\n--core\n02\n");
  // The server's standard error is passed on, each line prefixed with its program's name.
  EXPECT_NE(run.err().find("icdserver: a line on standard error"), std::string::npos) << run.err();
  EXPECT_EQ(run.out().find("Start Debugger Success!"), std::string::npos) << "console messages need --verbose";
  // Both started programs must be gone, or only zombies, within 5 s of the client's end.
  EXPECT_TRUE(processGone(pidOf("icdserver"), 5000));
  EXPECT_TRUE(processGone(pidOf("icdsim"), 5000));
}

TEST_F(LaunchTest, TheServersWordsArePlainWithTheOriginalsInVerbose) {
  ClientRun run(plus(launchArgs(), {"--verbose", "--batch", "-x", script("start 5\n")}), "/dev/null", environment());
  EXPECT_EQ(run.finish(), 0) << run.err();
  // With --verbose the plain words come first and the server's own text follows in brackets.
  EXPECT_NE(run.out().find("icdserver: debug server started  [Start Debugger Success!]\n"), std::string::npos)
      << run.out();
}

TEST_F(LaunchTest, CtrlCInABatchRunEndsItAndEverythingItStarted) {
  // The fake run never stops by itself, so the client is still waiting when the signal comes;
  // waiting for "running" first sends SIGINT only once the run is under way.
  ClientRun run(plus(launchArgs(), {"--batch", "-x", script("start\nrun\n")}), "/dev/null", environment(true));
  ASSERT_TRUE(run.waitOutput("running\n")) << run.err();
  ::kill(static_cast<pid_t>(run.pid()), SIGINT);
  // 130 is 128 plus SIGINT's number, 2.
  EXPECT_EQ(run.finish(), 130) << run.err() << "\n--- out:\n" << run.out();
  EXPECT_TRUE(processGone(pidOf("icdserver"), 5000));
  EXPECT_TRUE(processGone(pidOf("icdsim"), 5000));
}

TEST_F(LaunchTest, AProgramThatCannotRunIsReported) {
  std::vector<std::string> args = launchArgs();
  // The simulator starts before the server, so its pid file exists and that process must also end.
  args[5] = dir + "/nosuch";  // the server program
  ClientRun run(plus(args, {"--batch"}), "/dev/null", environment());
  EXPECT_EQ(run.finish(), 1);
  EXPECT_NE(run.err().find("cannot find the program"), std::string::npos) << run.err();
  EXPECT_TRUE(processGone(pidOf("icdsim"), 5000)) << "the simulator started first ends too";
}

// What cannot work is said at once and once: a missing object or source
// directory before anything starts, a program that ends before it is ready
// with its own message (not prefixed twice) and how it ended.
TEST_F(LaunchTest, LaunchFailuresAreReportedAtOnce) {
  // Each case starts the client once with one launch argument replaced or one fake program told to
  // fail.
  struct Case {
    const char* name;
    int argument;  ///< the launch argument replaced (1 object, 2 source directory), or 0
    std::string replacement;
    const char* fail;  ///< FAKE_FAIL
    std::string expected;
    bool simStarted;
  };
  const Case cases[] = {
      {"missing object", 1, dir + "/nosuch.cof", "",
       "icdclient: cannot read the object " + dir + "/nosuch.cof: No such file or directory\n", false},
      {"object is a folder", 1, dir, "", "icdclient: the object " + dir + " is not a file\n", false},
      {"missing source directory", 2, dir + "/nosuch", "",
       "icdclient: cannot find the source directory " + dir + "/nosuch: No such file or directory\n", false},
      {"source directory is a file", 2, dir + "/main.c", "",
       "icdclient: the source directory " + dir + "/main.c is not a directory\n", false},
      {"icdsim fails", 0, "", "icdsim",
       "icdsim: the object is malformed\nicdclient: icdsim ended with status 1 before naming its line\n",
       true},
      {"icdserver fails", 0, "", "icdserver",
       "icdserver: the object is malformed\nicdclient: icdserver ended with status 1 before it took the "
       "connections\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the last case's pid file lets the check below tell whether this case started the
    // simulator.
    std::remove((dir + "/icdsim.pid").c_str());
    std::vector<std::string> args = launchArgs();
    if (c.argument != 0) {
      // Indexes into launchArgs: 1 is the object, 2 the source directory.
      args[static_cast<size_t>(c.argument)] = c.replacement;
    }
    auto env = environment();
    env.emplace_back("FAKE_FAIL", c.fail);
    ClientRun run(plus(args, {"--batch"}), "/dev/null", env);
    // The whole of standard error is compared exactly, so a message given twice or any extra
    // message fails the case.
    EXPECT_EQ(run.finish(), 1);
    // (A wait for what cannot come would end in another message.)
    EXPECT_EQ(run.err(), c.expected);
    // The first four cases fail before anything starts, so no pid file may appear for them.
    EXPECT_EQ(readFile(dir + "/icdsim.pid").empty(), !c.simStarted);
  }
}

// The prompt on a pseudo-terminal: events arrive while it waits, a step is
// refused while the target runs, and Ctrl-C halts it.
TEST_F(IcdclientTest, ThePromptShowsEventsAsTheyComeAndHaltsOnCtrlC) {
  server.on(341, FakeResponse{{"ok\n"}, {"run$client\n"}, 0, false, false});  // runs until halted
  Terminal terminal;
  ChildProcess client;
  // TERM "dumb" is used for this test.
  ASSERT_TRUE(startOnTerminal(terminal, client, "dumb"));

  ASSERT_TRUE(terminal.waitShown("(icd) ")) << terminal.shown();
  ASSERT_TRUE(terminal.type("start 5\n"));
  ASSERT_TRUE(terminal.waitShown("target powered at 5 V and reset")) << terminal.shown();
  ASSERT_TRUE(terminal.type("run\n"));
  ASSERT_TRUE(terminal.waitShown("running")) << terminal.shown();
  ASSERT_TRUE(terminal.type("step\n"));
  ASSERT_TRUE(terminal.waitShown("the target is running: 'halt' it first")) << terminal.shown();
  ::kill(static_cast<pid_t>(client.pid()), SIGINT);
  // SIGINT at the prompt halts the running target instead of ending icdclient: the server receives
  // "halt".
  ASSERT_TRUE(terminal.waitShown("stopped at main.c:12 (halted)\r\n")) << terminal.shown();
  server.sendEvent("suspended$breakpoint$5.0$main.c$3\n");  // unasked: shown while the prompt waits
  // ESC [K clears the line where the prompt waited; the event and its source line print, then the
  // prompt is drawn again. The terminal shows newlines as \r\n.
  ASSERT_TRUE(terminal.waitShown("\033[Kstopped at main.c:3 (breakpoint)\r\n3\tvoid main(void) {\r\n(icd) "))
      << terminal.shown();
  ASSERT_TRUE(terminal.type("quit\n"));
  EXPECT_TRUE(client.waitExit(kExitMs));
  EXPECT_EQ(client.exitStatus(), 0) << terminal.shown();
  // Exactly four requests: the refused step never reaches the server.
  EXPECT_EQ(server.received(), (std::vector<std::string>{"start$5", "run", "halt", "stop"}));
}

// A line far longer than the terminal is wide, pasted in one piece: taken
// whole, shown as its part around the cursor, and the lines after it run.
TEST_F(IcdclientTest, ThePromptTakesAVeryLongPastedLine) {
  Terminal terminal;
  ChildProcess client;
  ASSERT_TRUE(startOnTerminal(terminal, client, "xterm"));

  ASSERT_TRUE(terminal.waitShown("(icd) ")) << terminal.shown();
  // A comment line of 50000 x's and "start 5" arrive in one write; the start must still run.
  ASSERT_TRUE(terminal.type("# " + std::string(50000, 'x') + "\nstart 5\n"));
  ASSERT_TRUE(terminal.waitShown("target powered at 5 V and reset")) << terminal.shown().substr(0, 2000);
  ASSERT_TRUE(terminal.type("quit\n"));
  EXPECT_TRUE(client.waitExit(kExitMs));
  EXPECT_EQ(client.exitStatus(), 0);
  EXPECT_EQ(server.received(), (std::vector<std::string>{"start$5", "stop"}));
  // Less output than the line's own length shows it was never echoed whole.
  EXPECT_LT(terminal.shown().size(), 50000u) << "the line is shown by its part around the cursor";
}

// At the prompt with the typed program's object: Tab completes a command, a
// symbol and FILE:LINE (listing the lines where several fit); a typed value
// is one range read; Enter repeats x (on from where it ended) and list.
TEST_F(IcdclientTest, TabCompletesAndEnterRepeatsAtThePrompt) {
  // Assembles TYPED_SYMBOLS_SOURCE into typed.cof and writes a typed.c beside it, giving a symbol
  // l32 and lines typed.c:10 to 12 to complete.
  std::ifstream source(TYPED_SYMBOLS_SOURCE);
  const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  const m16as::assembly assembled = m16as::assemble(text, 0);
  ASSERT_TRUE(assembled.object.has_value());
  const std::vector<uint8_t> bytes = assembled.object->bytes();
  std::ofstream(dir + "/typed.cof", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir + "/typed.c") << "/* typed.c */\n";
  // The reply lists bytes 0x78, 0x56, 0x34, 0x12 at 0x44..0x47; taken low byte first they make
  // 0x12345678, the 305419896 that display shows below.
  server.on(435, FakeResponse{{"RAM$0x44|0x78$0x45|0x56$0x46|0x34$0x47|0x12$\n"}, {}, 0, false, false});

  Terminal terminal;
  ChildProcess client;
  ChildProcess::Setup setup;
  setup.argv = plus({ICDCLIENT_PATH}, plus(connectArgs(), {"--object", dir + "/typed.cof"}));
  setup.environment = {{"HOME", "/nonexistent"}, {"TERM", "dumb"}};
  setup.captureOutput = false;
  setup.input = setup.output = terminal.path();
  std::string error;
  ASSERT_TRUE(client.start(setup, &error)) << error;
  ASSERT_TRUE(terminal.waitShown("(icd) ")) << terminal.shown();
  ASSERT_TRUE(terminal.type("start 5\n"));
  ASSERT_TRUE(terminal.waitShown("target powered at 5 V and reset")) << terminal.shown();

  // Each Tab after its word has been shown, as a person types: a Tab inside
  // text that arrives in one piece (a paste) completes nothing.
  const auto typeThenTab = [&](const std::string& text, const std::string& shown) {
    // Waits until the typed text is shown before sending Tab.
    return terminal.type(text) && terminal.waitShown(shown) && terminal.type("\t");
  };
  ASSERT_TRUE(typeThenTab("disp", "(icd) disp")) << terminal.shown();
  ASSERT_TRUE(terminal.waitShown("(icd) display ")) << terminal.shown();
  ASSERT_TRUE(typeThenTab("l3", "(icd) display l3")) << terminal.shown();
  ASSERT_TRUE(terminal.waitShown("(icd) display l32 ")) << terminal.shown();
  ASSERT_TRUE(terminal.type("\n"));
  // display of the four-byte l32 is one read, "rams$68$4", 0x44 being 68.
  ASSERT_TRUE(terminal.waitShown("1: l32 = 305419896\r\n")) << terminal.shown();

  ASSERT_TRUE(typeThenTab("break typ", "(icd) break typ")) << terminal.shown();
  ASSERT_TRUE(terminal.waitShown("(icd) break typed.c:")) << terminal.shown();
  // "typed.c:1" fits three lines, so Tab lists them instead of completing.
  ASSERT_TRUE(typeThenTab("1", "(icd) break typed.c:1")) << terminal.shown();
  ASSERT_TRUE(terminal.waitShown("typed.c:10  typed.c:11  typed.c:12\r\n")) << terminal.shown();
  ASSERT_TRUE(terminal.type("\x15"));  // Ctrl-U: the line goes

  // Two bytes from 0x44, sent as "rams$68$2"; the address is labelled with the symbol there.
  ASSERT_TRUE(terminal.type("x/2xb 0x44\n"));
  ASSERT_TRUE(terminal.waitShown("0x44 <l32>:\t0x78\t0x56\r\n")) << terminal.shown();
  ASSERT_TRUE(terminal.type("\n"));
  // Five requests by now: start$5, snapmypc, and the three reads; the fifth is Enter's repeat,
  // which goes on at 0x46 as "rams$70$2".
  ASSERT_TRUE(server.waitReceived(5, kExitMs)) << terminal.shown();
  ASSERT_TRUE(terminal.type("list main.c:5\n"));
  ASSERT_TRUE(terminal.waitShown(" 10\tline 10\r\n")) << terminal.shown();
  ASSERT_TRUE(terminal.type("\n"));
  ASSERT_TRUE(terminal.waitShown(" 13\tline 13\r\n")) << terminal.shown();
  ASSERT_TRUE(terminal.type("quit\n"));
  EXPECT_TRUE(client.waitExit(kExitMs));
  EXPECT_EQ(client.exitStatus(), 0) << terminal.shown();
  EXPECT_EQ(server.received(), (std::vector<std::string>{"start$5", "snapmypc", "rams$68$4", "rams$68$2", "rams$70$2", "stop"}))
      << "one range read for the long; Enter's x goes on at 0x46";
}

}  // namespace
}  // namespace icdclient
