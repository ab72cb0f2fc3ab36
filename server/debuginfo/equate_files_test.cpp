/*
 * Tests the parsing of single equate lines, the search for equate files in a directory, and the
 * loading of those files into the global variable_list. The fixture clears variable_list before
 * and after each test and gives each test a fresh directory named after it. It writes files in
 * binary mode, so CR LF line ends reach the loader byte for byte.
 */
#include "server/debuginfo/equate_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/debuginfo/debug_tables.h"
#include "server/startup/server_settings.h"

namespace icdserver {
namespace {

// One parser case: the input line, and the value and name the parser should produce for it.
struct LineCase {
  const char* line;
  int32_t value;
  const char* name;
};

// Prints a case as its quoted input line only, so a failing case is named by the line it parsed.
void PrintTo(const LineCase& c, std::ostream* out) { *out << testing::PrintToString(std::string(c.line)); }

class EquateLine : public testing::TestWithParam<LineCase> {};

TEST_P(EquateLine, ParsesValueAndName) {
  const LineCase& c = GetParam();
  const equate_entry entry = parse_equate_line(c.line);
  EXPECT_EQ(entry.value, c.value);
  EXPECT_EQ(entry.name, c.name);
}

// The number is read as hex, so "-10" gives -16. A value past the int32_t range clamps:
// 0x123456789 gives INT32_MAX. The single character after the number is dropped whatever it is, so
// "2A  y" keeps " y". Trailing blanks and the CR LF are trimmed, but a lone CR inside the name is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, EquateLine,
    testing::Values(LineCase{"1F counter\n", 0x1F, "counter"}, LineCase{"2A x\n", 0x2A, "x"},
                    LineCase{"0x2A x\r\n", 0x2A, "x"}, LineCase{"2A\tx", 0x2A, "x"},
                    LineCase{"2Ax\n", 0x2A, ""},  // x is the separator
                    LineCase{"2A y z  \n", 0x2A, "y z"}, LineCase{"2A  y\n", 0x2A, " y"},
                    LineCase{"2A\n", 0x2A, ""}, LineCase{"2A", 0x2A, ""}, LineCase{"\n", 0, ""},
                    LineCase{"    \n", 0, ""}, LineCase{"", 0, ""}, LineCase{"-10 neg\n", -16, "neg"},
                    LineCase{"  +7F sp\n", 0x7F, "sp"},
                    LineCase{"zz name\n", 0, "z name"},  // no digits: the number ends at the line's start
                    LineCase{"0xg name\n", 0, "g name"},  // "0x" without a digit: the number is "0"
                    LineCase{"123456789 big\n", INT32_MAX, "big"},
                    LineCase{"-FFFFFFFFF small\n", INT32_MIN, "small"},
                    LineCase{"10 a\rb\n", 0x10, "a\rb"}));  // a lone CR inside the line stays

// Walks variable_list from its head, which holds the newest record, so the text lists records
// newest first, as "name=decimal address;".
std::string slurp_names() {
  std::string all;
  for (const variable_record* r = variable_list; r != nullptr; r = r->next) {
    all += std::string(r->name) + "=" + std::to_string(r->address) + ";";
  }
  return all;
}

class EquateFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Starts from an empty list so that only this test's records are seen.
    variable_list = nullptr;
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("equ_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removed first, so files left by an earlier run cannot show up in this one.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    variable_list = nullptr;
  }
  void write(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" as two bytes on every platform.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

// Only regular files whose extension is "equ" in any letter case count: "x.equal" and the
// directory "dir.equ" are left out. "A.EQU" sorts first because capitals come before lower case in
// byte order.
TEST_F(EquateFiles, FindsEquFilesInAnyCaseSortedAndJoinsPaths) {
  write("b.equ", "");
  write("A.EQU", "");
  write("c.Equ", "");
  write("notes.txt", "");
  write("x.equal", "");
  std::filesystem::create_directory(dir_ / "dir.equ");
  const std::string d = dir_.string();
  const char sep = std::filesystem::path::preferred_separator;
  const std::vector<std::string> expected = {d + sep + "A.EQU", d + sep + "b.equ", d + sep + "c.Equ"};
  EXPECT_EQ(find_equate_files(d), expected);
  EXPECT_EQ(find_equate_files(d + "/"), (std::vector<std::string>{d + "/A.EQU", d + "/b.equ", d + "/c.Equ"}))
      << "a trailing separator gets no second one";
  EXPECT_TRUE(find_equate_files(d + "/missing").empty());
}

// a.equ loads before b.equ. Every line adds a record, and lookups return the first record that
// matches in the list.
TEST_F(EquateFiles, LaterFilesAndLaterLinesHideEarlierOnes) {
  write("a.equ", "20 shared\n21 only_a\n");
  write("b.equ", "30 shared\n31 twice\n32 twice\n");
  settings.sourceDir = dir_.string();
  load_equate_files();
  EXPECT_EQ(find_variable(nullptr, "shared")->address, 0x30);
  EXPECT_EQ(find_variable(nullptr, "twice")->address, 0x32);
  EXPECT_EQ(find_variable(nullptr, "only_a")->address, 0x21);
  // A module is its file's path without the extension, here the directory joined with "b".
  const std::string module_b = (dir_ / "b").string();
  ASSERT_NE(find_variable(module_b.c_str(), "shared"), nullptr);
  EXPECT_EQ(find_variable(module_b.c_str(), "only_a"), nullptr) << "a module matches only its own file";
  // Hex 30 is 48 and 21 is 33. Both "twice" lines stay in the list, newest first, so the older
  // ones are hidden rather than removed.
  EXPECT_EQ(slurp_names(), "twice=50;twice=49;shared=48;only_a=33;shared=32;");
}

TEST_F(EquateFiles, LongLinesAreReadInPiecesAndCrLfIsOneLineEnd) {
  // 1022 characters and a CR LF: one piece holds them all but the line end.
  const std::string name(1022 - 3, 'n');
  write("long.equ", "1F " + name + "\r\n" + "2A tail\r\n");
  // The middle piece, a bare line end, still adds a record with value 0 and an empty name: the
  // "=0;" between the two named ones.
  load_equate_file((dir_ / "long.equ").string());
  // Pieces: "1F nnn...n" (1022 chars), then the lone "\n", then "2A tail\n".
  EXPECT_EQ(slurp_names(), "tail=42;=0;" + name + "=31;");
}

// A missing directory and a missing file are both passed over quietly; neither throws.
TEST_F(EquateFiles, MissingDirectoryOrFileLoadsNothing) {
  settings.sourceDir = (dir_ / "absent").string();
  load_equate_files();
  load_equate_file((dir_ / "absent.equ").string());
  EXPECT_EQ(variable_list, nullptr);
}

}  // namespace
}  // namespace icdserver
