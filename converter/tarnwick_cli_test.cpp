// Runs the tarnwick program itself: messages, exit statuses and --open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// status holds the exit code, or -1 when the child could not be started, was killed at the
// deadline, or ended by a signal; out and err hold every byte the child wrote to standard output
// and standard error.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, because the
// stream's buffer then yields nothing.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a fresh folder from mkdtemp with an empty bin/ that becomes the child's whole
// PATH, so a test can plant stub programs such as xdg-open there; TearDown removes the folder
// again.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, which is why pattern's own buffer is passed
    // and then read back as the folder's name.
    std::string pattern = (fs::temp_directory_path() / "tarnwick_cli_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "bin");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Names are relative to the test folder; mode 0755 lets a script written into bin/ be found and
  // run through PATH.
  void write(const std::string& name, const std::string& bytes, bool executable = false) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    if (executable) chmod(path(name).c_str(), 0755);
  }

  // Runs tarnwick with args in the test folder under a locale (UTF-8 unless
  // named), with the folder's bin/ as the only PATH; gives up after 30 s. A
  // wrapper (a program and its arguments) runs tarnwick under it.
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {},
                const std::string& locale = "C.UTF-8") const {
    // The child sees only these variables: the locale, PATH limited to bin/, and HOME set to the
    // test folder, where the xdg-open stub leaves its record. No display variable is passed, so
    // the program cannot open its window.
    std::vector<std::string> env_text = {"LC_ALL=" + locale, "PATH=" + path("bin"), "HOME=" + dir_.string()};
    if (!wrapper.empty()) {
      // The leak checker of a sanitizer build cannot run under a tracer.
      const char* asan = std::getenv("ASAN_OPTIONS");
      // Appending ":detect_leaks=0" keeps any options the caller already set; when none are set,
      // the value simply starts with ':'.
      env_text.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // argv is the wrapper first, then TARNWICK_PROGRAM, then args. posix_spawn does not search
    // PATH, so argv[0] (the program or the wrapper, such as strace at its full path) must be a
    // full path.
    std::vector<std::string> argv_text = wrapper;
    argv_text.push_back(TARNWICK_PROGRAM);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to files in the test folder rather than pipes, so the child can never block
    // on a full pipe while the parent only polls; O_TRUNC clears the previous run's text.
    posix_spawn_file_actions_addopen(&actions, 1, path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Running the child in the test folder makes the relative listing names in the tests resolve
    // there.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    RunResult result;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // On a failed spawn the result keeps status -1 and empty texts, so every expectation on it
    // fails too.
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return result;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // waitpid with WNOHANG returns 0 while the child still runs; polling every 5 ms lets the loop
    // enforce the 30 s deadline. After SIGKILL the blocking waitpid reaps the child.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "tarnwick did not finish";
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A death by signal maps to -1, which no test expects as a status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(path("out.txt"));
    result.err = slurp(path("err.txt"));
    return result;
  }

  fs::path dir_;
};

// The smallest well-formed listing: an include line, a function header with ".code", and one code
// line at address 000010, all with CRLF line ends.
const std::string kGood = "\t.include \"p.inc\"\r\n\tfunc._f\t.code\r\n000010  3001  NOP\r\n";

TEST_F(Cli, UsageAndOptions) {
  // With no arguments the child tries its window, and without a display it prints the same usage
  // text as --help and still exits 0.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: tarnwick [--open] LISTING.lst..."), std::string::npos);
  }
  // An unknown option gives status 2 and exactly the two lines shown.
  const RunResult bad = run({"--frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "tarnwick: unknown option '--frobnicate'\nTry 'tarnwick --help'.\n");
}

TEST_F(Cli, OutcomesAndExitStatuses) {
  write("good.lst", kGood);
  // Appending a ".code" line makes the listing end right after it, which is the format error.
  write("bad.lst", kGood + "\t.code\r\n");
  // A name that starts with '-' is only taken as a listing after "--".
  write("-dash.lst", kGood);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string expected;  // in the output (status 0) or in the errors
  };
  const Case cases[] = {
      {{"good.lst"}, 0, "good.lst: converted to good_lst2asm.asm\n"},
      {{"good.Lst"}, 1, "tarnwick: good.Lst: not a listing (the name must end with \"lst\" or \"LST\")\n"},
      {{""}, 1, "tarnwick: (empty name): not a listing"},
      {{"bad.lst"}, 5,
       "tarnwick: bad.lst: format error: the listing ends right after a \".code\" line (partial output: "
       "bad_lst2asm.asm)\n"},
      {{"gone.lst"}, 3, "tarnwick: cannot open the listing \"gone.lst\": No such file or directory\n"},
      {{"good.lst", "gone.lst", "x.Lst"}, 3, "tarnwick: x.Lst: not a listing"},
      {{"good.lst", "gone.lst", "x.Lst", "bad.lst"}, 5, "tarnwick: bad.lst: format error"},
      {{"--", "-dash.lst"}, 0, "-dash.lst: converted to -dash_lst2asm.asm\n"},
  };
  // The multi-listing cases show that the highest status wins: 3 beats 1, and 5 beats 3.
  // "good.Lst" shows that a mixed-case suffix is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The command line speaks English under any locale (the dialog's texts
    // are the window's).
    for (const char* locale : {"C", "C.UTF-8"}) {
      const RunResult r = run(c.args, {}, locale);
      EXPECT_EQ(r.status, c.status);
      // Successes are looked for on standard output and failures on standard error, as a
      // substring.
      EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.expected), std::string::npos) << r.out << r.err;
      for (const std::string& text : {r.out, r.err}) {
        // Every byte must be ASCII under both locales, so no message, not even the system's error
        // text, depends on the locale.
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; })) << text;
      }
    }
  }
  // good.lst is converted in several cases, each run overwriting the same file; its output must
  // begin with three CRLF pairs.
  EXPECT_EQ(slurp(path("good_lst2asm.asm")).substr(0, 6), "\r\n\r\n\r\n");
}

// A listing that fails part way (an I/O error injected into one of its later
// reads) leaves no output file behind, not a cut-off one.
TEST_F(Cli, AListingThatFailsPartWayLeavesNoOutput) {
  const char* strace = "/usr/bin/strace";
  // The test is skipped rather than failed where strace is not installed at that path.
  if (access(strace, X_OK) != 0) GTEST_SKIP() << "needs strace to inject a read error";
  std::string listing = kGood;
  while (listing.size() < (size_t{3} << 20)) listing += "000100  0000  NOP\r\n";
  write("big.lst", listing);
  // An older output is planted first; afterwards no file of that name may exist, so neither the
  // old text nor a cut-off new one survives.
  write("big_lst2asm.asm", "an older output\n");
  // -f follows child processes, -o /dev/null discards the trace, -P limits it to calls on big.lst,
  // and the inject rule makes the fourth read of it fail with EIO.
  const RunResult r = run({"big.lst"}, {strace, "-f", "-o", "/dev/null", "-P", path("big.lst"), "-e", "trace=read",
                                        "-e", "inject=read:error=EIO:when=4"});
  // A read error is an I/O failure, status 3.
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot read the listing"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("big_lst2asm.asm")));
}

// Opening the output for writing would empty the listing before it is read;
// the conversion is refused instead, and the listing keeps its bytes.
TEST_F(Cli, RefusesAnOutputThatIsTheListingItself) {
  // Each case arranges links so that the listing's name and the output's name reach the same file.
  struct Case {
    const char* name;
    void (*make)(const fs::path& listing, const fs::path& output);
  };
  const Case cases[] = {
      {"output is a symbolic link to the listing",
       [](const fs::path& listing, const fs::path& output) { fs::create_symlink(listing.filename(), output); }},
      {"output is a hard link to the listing",
       [](const fs::path& listing, const fs::path& output) { fs::create_hard_link(listing, output); }},
      {"listing is a symbolic link to the output",
       [](const fs::path& listing, const fs::path& output) {
         // The listing's bytes move to the output's name and the listing becomes a link to them,
         // so reading the listing reads the output file.
         fs::rename(listing, output);
         fs::create_symlink(output.filename(), listing);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("self.lst", kGood);
    c.make(path("self.lst"), path("self_lst2asm.asm"));
    const RunResult r = run({"self.lst"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tarnwick: the output file \"self_lst2asm.asm\" is the listing \"self.lst\" itself (a link to it); "
              "nothing was written\n");
    // The listing's bytes are unchanged, so nothing was truncated.
    EXPECT_EQ(slurp(path("self.lst")), kGood);
    // Both names are removed so that the next case starts from plain files.
    fs::remove(path("self.lst"));
    fs::remove(path("self_lst2asm.asm"));
  }
}

TEST_F(Cli, OpenHandsTheFullOutputPathToTheOpener) {
  write("good.lst", kGood);
  // The stub writes each argument followed by '|' to opened.txt under HOME, so the expected text
  // proves that exactly one argument, the absolute output path, was passed.
  write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$HOME/opened.txt\"\n", true);
  RunResult r = run({"--open", "good.lst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path("opened.txt")), path("good_lst2asm.asm") + "|");

  // A stub that exits 3 makes the run end with status 4 although the conversion succeeded.
  write("bin/xdg-open", "#!/bin/sh\nexit 3\n", true);
  r = run({"--open", "good.lst"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("xdg-open failed with status 3"), std::string::npos) << r.err;

  // With bin/ as the whole PATH, removing the stub leaves no xdg-open to run, which also gives
  // status 4.
  fs::remove(path("bin/xdg-open"));
  r = run({"--open", "good.lst"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("cannot run xdg-open"), std::string::npos) << r.err;
}

}  // namespace
