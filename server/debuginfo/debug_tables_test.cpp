/*
 * Exercises the debug-table lookups, path helpers and the source-file search against real files.
 * DebugTables empties the three global tables around each test but leaves the record storage
 * alone, so records made in earlier tests stay allocated. SourceFiles builds a small tree under
 * the test temp directory, with proj/src/main.c, proj/util.c and top.c, and each test points
 * settings.sourceDir somewhere inside it.
 */
#include "server/debuginfo/debug_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "server/startup/server_settings.h"

namespace icdserver {
namespace {

class DebugTables : public testing::Test {
 protected:
  // reset_debug_tables is not called here, so records made by earlier tests in this process stay
  // valid.
  void SetUp() override {
    line_table.clear();
    code_word_table.clear();
    variable_list = nullptr;
  }
  // Clearing again afterwards means a later test never sees entries left behind by this one.
  void TearDown() override { SetUp(); }
};

TEST_F(DebugTables, LineAtAddressIsExactAndCreatesNothing) {
  line_table[0x100] = make_line_record("main.c", 10);
  line_table[0x104] = make_line_record("main.c", 11);
  EXPECT_EQ(line_at_address(0x100)->line, 10u);
  // 0x102 lies between two entries, but the lookup is exact and does not fall back to the nearest
  // lower address.
  EXPECT_EQ(line_at_address(0x102), nullptr);
  // Indexing the map with [] would insert a key; an unchanged size shows the lookup only searches.
  EXPECT_EQ(line_table.size(), 2u);
}

TEST_F(DebugTables, AddressOfLineTakesLowestAddressAndComparesBaseNames) {
  // The entries are inserted out of address order; the map sorts them, so 0x100 is found before
  // 0x120, and 0x090 is skipped because its file differs.
  line_table[0x120] = make_line_record("main.c", 7);
  line_table[0x100] = make_line_record("main.c", 7);
  line_table[0x090] = make_line_record("util.c", 7);
  EXPECT_EQ(address_of_line("main.c", 7), 0x100);
  // Mixed separators are all cut away, leaving the base name "main.c".
  EXPECT_EQ(address_of_line("C:\\proj\\src/main.c", 7), 0x100);
  EXPECT_EQ(address_of_line("Main.c", 7), -1) << "letter case counts";
  EXPECT_EQ(address_of_line("main.c", 8), -1);
  line_table.clear();
  EXPECT_EQ(address_of_line("main.c", 7), -1);
}

TEST_F(DebugTables, CodeWordOfAbsentAddressIsFFFF) {
  code_word_table[0x10] = 0xD123;
  EXPECT_EQ(code_word_at(0x10), 0xD123u);
  EXPECT_EQ(code_word_at(0x11), 0xFFFFu);
  EXPECT_EQ(code_word_table.size(), 1u);
}

TEST_F(DebugTables, FindVariableWalksFromNewestAndMatchesModules) {
  add_variable(make_variable_record("counter", nullptr, 0x20));
  // A record with a null name sits between the two matching ones and must be stepped over.
  add_variable(make_variable_record(nullptr, "proj/a", 0x99));
  add_variable(make_variable_record("counter", "proj/a", 0x30));
  // The 0x30 record was added last, so it heads the list and is found before the 0x20 record of
  // the same name.
  EXPECT_EQ(find_variable(nullptr, "counter")->address, 0x30);
  EXPECT_EQ(find_variable("proj/a", "counter")->address, 0x30);
  EXPECT_EQ(find_variable("proj/b", "counter"), nullptr);
  EXPECT_EQ(find_variable(nullptr, "other"), nullptr);
  variable_list = nullptr;
  add_variable(make_variable_record("counter", nullptr, 0x20));
  // After the list is cut back to a single record with a null module, a lookup by module finds
  // nothing.
  EXPECT_EQ(find_variable("proj/a", "counter"), nullptr) << "object symbols never match a module";
}

TEST(PathBaseName, CutsAtLastSeparator) {
  EXPECT_STREQ(path_base_name("a/b\\c.c"), "c.c");
  EXPECT_STREQ(path_base_name("a\\b/c.c"), "c.c");
  EXPECT_STREQ(path_base_name("main.c"), "main.c");
  EXPECT_STREQ(path_base_name("\\main.c"), "main.c");
  EXPECT_STREQ(path_base_name(""), "");
  EXPECT_STREQ(path_base_name("dir/"), "");
}

TEST(ParentDirectory, IgnoresTrailingSeparatorAndNeedsInnerOne) {
  EXPECT_EQ(parent_directory("C:\\proj\\src"), std::optional<std::string>("C:\\proj\\"));
  EXPECT_EQ(parent_directory("C:\\proj\\src\\"), std::optional<std::string>("C:\\proj\\"));
  EXPECT_EQ(parent_directory("/home/u/src"), std::optional<std::string>("/home/u/"));
  EXPECT_EQ(parent_directory("src"), std::nullopt);
  // The only separator in "/src" is at index 0, which the search never looks at, so there is no
  // parent.
  EXPECT_EQ(parent_directory("/src"), std::nullopt) << "the first character is not searched";
  EXPECT_EQ(parent_directory("ab"), std::nullopt);
  // The trailing separator is ignored first, which leaves "a" with no separator at all.
  EXPECT_EQ(parent_directory("a/"), std::nullopt);
}

class SourceFiles : public testing::Test {
 protected:
  void SetUp() override {
    // One directory per test: ctest runs tests in parallel processes.
    root_ = std::filesystem::path(testing::TempDir()) /
            ("src_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "proj" / "src");
    std::ofstream(root_ / "proj" / "src" / "main.c") << "";
    std::ofstream(root_ / "proj" / "util.c") << "";
    std::ofstream(root_ / "top.c") << "";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(SourceFiles, LooksInSourceDirAndItsParent) {
  // Both spellings of the directory are tried, to show the first candidate gets exactly one
  // separator either way.
  for (const std::string& dir : {(root_ / "proj" / "src").string(), (root_ / "proj" / "src").string() + "/"}) {
    settings.sourceDir = dir;
    EXPECT_EQ(source_file_exists("main.c"), 1) << dir;
    EXPECT_EQ(source_file_exists("util.c"), 1) << dir;
    // top.c sits two levels above sourceDir, while the search goes up only one.
    EXPECT_EQ(source_file_exists("top.c"), 0) << dir << ": only one level up";
    EXPECT_EQ(source_missing("util.c"), 0);
    EXPECT_EQ(source_missing("lib.c"), 1);
  }
}

TEST_F(SourceFiles, ADirectoryIsNotASourceFile) {
  // The directory has a source-file name, so only the is_directory check keeps it from counting as
  // a file.
  std::filesystem::create_directories(root_ / "proj" / "src" / "dir.c");
  settings.sourceDir = (root_ / "proj" / "src").string();
  EXPECT_EQ(source_file_exists("dir.c"), 0);
}

TEST_F(SourceFiles, NoParentMeansOnlyTheFirstCandidate) {
  // Back to where the process was: Windows cannot remove a current folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // The relative "src" resolves against the current directory, which is why the test moves into
  // proj.
  std::filesystem::current_path(root_ / "proj");
  settings.sourceDir = "src";
  EXPECT_EQ(source_file_exists("main.c"), 1);
  // main.c is found through the relative path, but "src" has no parent, so util.c one level up is
  // never tried.
  EXPECT_EQ(source_file_exists("util.c"), 0) << "'src' has no parent text";
  // EXPECT failures do not stop the test, so this line still runs before TearDown removes the
  // tree.
  std::filesystem::current_path(before);
}

TEST_F(SourceFiles, LongPathsWork) {
  std::filesystem::path deep = root_;
  // Twelve 100-character components push the path past 1024 characters, as the ASSERT below
  // confirms, so a search limited to a fixed length would fail here.
  for (int i = 0; i < 12; ++i) deep /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "deep.c") << "";
  settings.sourceDir = deep.string();
  ASSERT_GT(settings.sourceDir.size(), 1024u);
  EXPECT_EQ(source_file_exists("deep.c"), 1);
}

}  // namespace
}  // namespace icdserver
