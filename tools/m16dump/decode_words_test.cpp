// Runs the real m16dump binary in its decode modes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct run_result {
  int status;
  std::string out;
  std::string err;
};

// Runs "m16dump ARGS" through the shell (ARGS are trusted test text) and
// collects its exit status, standard output and standard error.
run_result run_m16dump(const std::string& args) {
  // mkstemp creates a unique file for standard error; the descriptor is closed at once because the
  // shell reopens the file by its name.
  char err_path[] = "/tmp/m16dump_test_XXXXXX";
  const int fd = mkstemp(err_path);
  EXPECT_GE(fd, 0);
  close(fd);
  // The binary path is single-quoted; standard error goes to the temporary file, while standard
  // output comes back through the pipe.
  const std::string command = std::string("'") + M16DUMP_PATH + "' " + args + " 2>" + err_path;
  run_result r{-1, "", ""};
  std::FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return r;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.out.append(chunk, n);
  const int wait_status = pclose(pipe);
  // A run ended by a signal gets -1, which is no exit status the tests expect.
  r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::ifstream err(err_path, std::ios::binary);
  std::stringstream text;
  text << err.rdbuf();
  r.err = text.str();
  std::remove(err_path);
  return r;
}

TEST(M16dumpDecode, PrintsOneLinePerWordWithTabsEscapedAndNoLineEnds) {
  // Mixes prefix, case and leading zeros: "00e00a" has six digits but the value 0xE00A, so it is
  // accepted and printed as E00A.
  const run_result r = run_m16dump("--decode 0x1a05 1B05 0008 0X0001 ffff 0 F2BF 00e00a");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1A05|XOR\\tR1, 0x5\n"
            "1B05|XOR\\t0x5, R1\n"
            "0008|CRET\n"
            "0001|\n"
            "FFFF|NOPZ\n"
            "0000|NOP\n"
            "F2BF|CMP\\tR7,#0x07\n"
            "E00A|MOVP\\t#0x0A\n");
  EXPECT_EQ(r.err, "");
}

TEST(M16dumpDecode, BadWordsGiveNoOutputAndStatusTwo) {
  // Each case fails either on the word or on the count: "10000" and "0012345" go over 0xFFFF, "0x"
  // has no digits, and in "12 0x10000 13" the good words before and after still give no output.
  for (const char* args : {"--decode 10000", "--decode 0x", "--decode xyz", "--decode -1", "--decode \"\"",
                           "--decode ' 12'", "--decode 12g", "--decode 0012345", "--decode 12 0x10000 13",
                           "--decode"}) {
    const run_result r = run_m16dump(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err.rfind("m16dump: ", 0), 0u) << args << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTry 'm16dump --help'.\n")) << args << ": " << r.err;
  }
  // Both bad words are named, which shows that every argument is checked before the run gives up.
  const run_result r = run_m16dump("--decode 12 0x10000 zz");
  EXPECT_NE(r.err.find("'0x10000'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'zz'"), std::string::npos) << r.err;
}

TEST(M16dumpDecode, AllWordsInOrder) {
  const run_result r = run_m16dump("--decode-all");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int count = 0;
  int empty = 0;
  while (std::getline(lines, line)) {
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04X|", count);
    ASSERT_EQ(line.compare(0, 5, expected), 0) << line;
    ASSERT_EQ(line.find_first_of("\t\r"), std::string::npos) << line;
    empty += line.size() == 5;
    ++count;
  }
  EXPECT_EQ(count, 0x10000);
  EXPECT_EQ(empty, 10242) << "undefined words print nothing after the bar";
  EXPECT_EQ(r.out.back(), '\n');
  // CRET and IRET on adjacent lines shows that their line ends were dropped rather than escaped.
  EXPECT_NE(r.out.find("\n0008|CRET\n0009|IRET\n"), std::string::npos) << "no line-end characters";
  EXPECT_EQ(r.out.find("\\r"), std::string::npos);
  EXPECT_EQ(r.out.find("\\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n4E10|SWAPR\\tR7, 0x10\n"), std::string::npos);
  // The last ten bytes are exactly the last line, so nothing follows FFFF.
  EXPECT_EQ(r.out.compare(r.out.size() - 10, 10, "FFFF|NOPZ\n"), 0);
}

TEST(M16dumpDecode, WriteFailureIsAnError) {
  // Every write to /dev/full fails, so the run must end with exit status 1 even though the
  // decoding itself succeeds.
  const std::string command = std::string("'") + M16DUMP_PATH + "' --decode-all >/dev/full 2>/dev/null";
  const int wait_status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
}

}  // namespace
