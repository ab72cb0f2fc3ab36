// Runs the m16as binary: what it writes, what it prints, its exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "objlib/coff_reader.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test works in a directory of its own, which it makes the current one
// so that file names in messages stay short.
class M16as : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("m16as_cli_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
    unsetenv("SOURCE_DATE_EPOCH");
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }

  static m16test::ProgramRun run(const std::vector<std::string>& arguments) {
    return m16test::runProgram(M16AS_PATH, arguments);
  }

  fs::path dir_;
  fs::path previous_;
};

TEST_F(M16as, WritesTheObject) {
  write("prog.s", "        .file \"main.c\"\r\n        .line 3\r\nmain:   JMP main\r\n");
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const auto r = run({"prog.s", "-o", "out.cof"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const auto object = m16::read_object_file((dir_ / "out.cof").string().c_str());
  EXPECT_EQ(object->time_stamp, 1700000000u);
  ASSERT_NE(object->first_section, nullptr);
  EXPECT_EQ(object->first_section->line_count, 1);
  EXPECT_FALSE(fs::exists(dir_ / "out.cof.tmp"));
}

TEST_F(M16as, NamesTheObjectAfterTheSource) {
  write("prog.s", "NOP\n");
  EXPECT_EQ(run({"prog.s"}).status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "prog.cof"));
  write("noext", "NOP\n");
  EXPECT_EQ(run({"--", "noext"}).status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "noext.cof"));
}

// Errors go to standard error as FILE:LINE:COLUMN: error: TEXT; no object is
// written, and an object already there stays as it was.
TEST_F(M16as, ErrorsWriteNoObject) {
  write("bad.s", "NOP\n  FOO R0\n  JMP nowhere\n");
  auto r = run({"bad.s", "-o", "new.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "bad.s:2:3: error: unknown instruction 'FOO'\n"
            "bad.s:3:7: error: undefined symbol 'nowhere'\n");
  EXPECT_FALSE(fs::exists(dir_ / "new.cof"));

  write("old.cof", "previous");
  r = run({"bad.s", "-o", "old.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(dir_ / "old.cof"), "previous");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // bad.s, old.cof
}

TEST_F(M16as, FilesThatCannotBeUsed) {
  auto r = run({"missing.s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "m16as: cannot read missing.s: No such file or directory\n");

  fs::create_directory(dir_ / "sub");
  r = run({"sub", "-o", "sub.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "m16as: cannot read sub: Is a directory\n");

  write("prog.s", "NOP\n");
  r = run({"prog.s", "-o", "no/such/dir/prog.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("m16as: cannot write no/such/dir/prog.cof: ", 0), 0u) << r.err;
}

// The object is written into a new file beside the output and renamed over
// it: no name that already exists, and no link, is ever written through.
TEST_F(M16as, WritesNothingThroughAnExistingNameOrLink) {
  const std::string source = "NOP\n";
  write("x.cof.tmp", source);  // the source has the old temporary name
  auto r = run({"-o", "x.cof", "x.cof.tmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir_ / "x.cof.tmp"), source);
  EXPECT_TRUE(m16::read_object_file((dir_ / "x.cof").string().c_str()));

  write("src.s", source);
  fs::create_symlink("src.s", dir_ / "y.cof.tmp");
  r = run({"-o", "y.cof", "src.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir_ / "src.s"), source);
  EXPECT_TRUE(fs::is_symlink(dir_ / "y.cof.tmp"));

  // A link as the output is replaced by the object; what it named stays.
  write("kept.cof", "kept");
  fs::create_symlink("kept.cof", dir_ / "link.cof");
  r = run({"-o", "link.cof", "src.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir_ / "kept.cof"), "kept");
  EXPECT_FALSE(fs::is_symlink(dir_ / "link.cof"));

  // No new file is left behind.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 7u);  // x.cof.tmp x.cof src.s y.cof.tmp y.cof kept.cof link.cof
}

TEST_F(M16as, RefusesADirectoryAsTheOutputAndASourceWithoutEnd) {
  write("prog.s", "NOP\n");
  fs::create_directory(dir_ / "out.cof");
  auto r = run({"prog.s", "-o", "out.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "m16as: cannot write out.cof: it is a directory\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "out.cof"));

  r = run({"/dev/zero", "-o", "zero.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "m16as: cannot read /dev/zero: larger than 16 MiB; not a source file\n");
  EXPECT_FALSE(fs::exists(dir_ / "zero.cof"));
}

TEST_F(M16as, Usage) {
  // --help, --version and the usage errors' form are checked with every
  // program's in tests/cli_conventions_test.cpp; here what m16as says.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "m16as: no source file given\n"},
      {{"--bogus", "a.s"}, "m16as: unknown option --bogus\n"},
      {{"a.s", "b.s"}, "m16as: more than one source file given: b.s\n"},
      {{"a.s", "-o"}, "m16as: -o needs a file name\n"},
      {{"a.cof"}, "m16as: the object would replace the source; name it with -o\n"},
      {{"a.s", "-o", "./a.s"}, "m16as: the object would replace the source; name it with -o\n"},
  };
  write("a.s", "NOP\n");
  for (const auto& c : cases) {
    const auto r = run(c.arguments);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, std::string(c.message) + "Try 'm16as --help'.\n");
  }
}

}  // namespace
