/*
 * Tests load_debug_info from start to finish: each test builds a COFF object with coff_builder,
 * writes it to a temporary file, loads it, and then checks line_table, code_word_table and
 * variable_list. The fixture empties these three global tables before and after each test. It also
 * points settings.sourceDir at a per-test "src" directory, so equate files written there are
 * loaded together with the object.
 */
#include "server/debuginfo/loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "objlib/coff_format.h"
#include "objlib/coff_writer.h"
#include "server/debuginfo/debug_tables.h"
#include "server/startup/server_settings.h"

namespace icdserver {
namespace {

using m16::coff_builder;
using m16::coff_symbol_def;

class Loader : public testing::Test {
 protected:
  void SetUp() override {
    line_table.clear();
    code_word_table.clear();
    variable_list = nullptr;
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("loader_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "src");
    settings.sourceDir = (dir_ / "src").string();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    line_table.clear();
    code_word_table.clear();
    variable_list = nullptr;
  }

  // The whole object is written before loading; load_debug_info always returns 0, so the check
  // only guards that value.
  void load(const coff_builder& builder) {
    const std::string path = (dir_ / "prog.cof").string();
    m16::write_file_bytes(path, builder.bytes());
    EXPECT_EQ(load_debug_info(path.c_str()), 0);
  }

  void write_equ(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / "src" / name, std::ios::binary) << text;
  }

  // Copies the table into an ordered std::map so that a whole table can be compared with a literal
  // map.
  static std::map<int32_t, uint32_t> words() { return {code_word_table.begin(), code_word_table.end()}; }

  std::filesystem::path dir_;
};

// An external symbol at address value; section is the number add_*_section returned, or a special
// section number.
coff_symbol_def data_symbol(const std::string& name, uint32_t value, int16_t section) {
  return coff_symbol_def{name, value, section, 0, 0, m16::coff::CLASS_EXTERNAL, {}};
}

TEST_F(Loader, CodeWordsOfEachSectionKind) {
  coff_builder b;
  b.set_processor(m16::find_processor_by_name("qz5r480"));
  // Only the disassembled length moves the walk on, so the undefined word is still entered and
  // passed one word later.
  const uint16_t code[] = {0xD005, 0x0001, 0x0008};  // CALL, an undefined word, CRET
  b.add_code_section("text", 0x100, code);
  // Words are built little-endian, so 0x34, 0x12 gives 0x1234; the third byte has no partner,
  // read_word fails, and the walk stops.
  m16::coff_section_def odd{"odd", m16::coff::SECTION_CODE, 0x200, 3, true, {0x34, 0x12, 0x56}, {}, {}};
  b.add_section(odd);
  m16::coff_section_def table{"table", m16::coff::SECTION_PROGRAM_DATA, 0x300, 4, true, {0x01, 0x02, 0x03, 0x04},
                               {}, {}};
  b.add_section(table);
  // A bss section has no contents, so it adds nothing to the table.
  b.add_bss_section("bss", 0x40, 16);
  b.add_data_section("idata", 0x20, {0xAA, 0xBB});
  load(b);
  const std::map<int32_t, uint32_t> expected = {
      {0x20, 0xAA},   {0x21, 0xBB},                    // data bytes under their own addresses
      {0x100, 0xD005}, {0x101, 0x0001}, {0x102, 0x0008},  // code words under word addresses
      {0x200, 0x1234},                                 // the odd last byte is not entered
      {0x300, 0x0201}, {0x301, 0x0403},                // program-memory data, word by word
  };
  EXPECT_EQ(words(), expected);
}

TEST_F(Loader, LaterSectionReplacesEarlierKey) {
  coff_builder b;
  const uint16_t code[] = {0x1111, 0x2222};
  b.add_code_section("text", 0x20, code);
  // Sections load in order and insert_or_assign overwrites, so this byte at 0x20 replaces the code
  // word under the same key.
  b.add_data_section("idata", 0x20, {0x99});
  load(b);
  EXPECT_EQ(code_word_at(0x20), 0x99u) << "the data byte replaces the program word of word address 0x20";
  EXPECT_EQ(code_word_at(0x21), 0x2222u);
}

TEST_F(Loader, LineEntriesUseWordAddressesAndLastEntryWins) {
  coff_builder b;
  const uint16_t code[] = {0, 0, 0, 0};
  const int text = b.add_code_section("text", 0x100, code);
  const int bss = b.add_bss_section("bss", 0x40, 4);
  // Only the base name after the last "\" or "/" is kept, so both path styles reduce to "main.c"
  // and "util.c".
  const uint32_t main_c = b.add_file_symbol("C:\\proj\\src\\main.c");
  const uint32_t util_c = b.add_file_symbol("lib/util.c");
  b.add_line(text, main_c, 10, 0x100);
  b.add_line(text, main_c, 11, 0x101);
  b.add_line(text, util_c, 99, 0x101);  // same address: entered last, wins
  b.add_line(text, main_c, 10, 0x103);
  b.add_line(bss, util_c, 5, 0x40);     // a section without contents still gets its lines
  load(b);
  ASSERT_NE(line_at_address(0x100), nullptr);
  EXPECT_STREQ(line_at_address(0x100)->file, "main.c");
  EXPECT_EQ(line_at_address(0x101)->line, 99u);
  EXPECT_STREQ(line_at_address(0x101)->file, "util.c");
  // Nothing is entered at 0x102: a line entry marks only its own address, not the gap up to the
  // next entry.
  EXPECT_EQ(line_at_address(0x102), nullptr);
  EXPECT_EQ(address_of_line("main.c", 10), 0x100);
  EXPECT_EQ(line_at_address(0x20)->line, 5u) << "bss line addresses are not converted";
  EXPECT_EQ(code_word_table.count(0x40), 0u) << "bss adds no code words";
}

TEST_F(Loader, VariablePrecedence) {
  coff_builder b;
  const uint16_t code[] = {0};
  const int text = b.add_code_section("text", 0, code);
  const int data = b.add_bss_section("bss", 0x40, 8);
  b.add_symbol(data_symbol("twice", 0x40, static_cast<int16_t>(data)));
  b.add_symbol(data_symbol("twice", 0x41, static_cast<int16_t>(data)));  // not entered: the first wins
  b.add_symbol(data_symbol("counter", 0x42, static_cast<int16_t>(data)));
  b.add_symbol(data_symbol("main", 0x0, static_cast<int16_t>(text)));       // code symbol: skipped
  b.add_symbol(data_symbol("ABS", 0x7, m16::coff::SECTION_ABSOLUTE));       // absolute: skipped
  write_equ("a.equ", "50 counter\n51 from_a\n");
  write_equ("b.equ", "60 from_a\n");
  load(b);

  EXPECT_EQ(find_variable(nullptr, "twice")->address, 0x40);
  EXPECT_EQ(find_variable(nullptr, "counter")->address, 0x50) << "an equate hides the object symbol";
  EXPECT_EQ(find_variable(nullptr, "from_a")->address, 0x60) << "a later file hides an earlier one";
  EXPECT_EQ(find_variable(nullptr, "main"), nullptr);
  EXPECT_EQ(find_variable(nullptr, "ABS"), nullptr);

  // Object symbols are added before the equates, so the equates sit ahead of them and win lookups.
  // Object symbols have no module and print as "-"; 0x60 is 96, 0x51 is 81, 0x42 is 66.
  std::vector<std::string> list;
  for (const variable_record* r = variable_list; r != nullptr; r = r->next) {
    list.push_back(std::string(r->name) + "|" + (r->module ? path_base_name(r->module) : "-") + "|" +
                   std::to_string(r->address));
  }
  EXPECT_EQ(list, (std::vector<std::string>{"from_a|b|96", "from_a|a|81", "counter|a|80", "counter|-|66",
                                            "twice|-|64"}));
}

// The line entry's symbol is a plain symbol with no file auxiliary entry, so source_file_name
// gives "".
TEST_F(Loader, LineEntryWithoutFileSymbolHasEmptyFileName) {
  coff_builder b;
  const uint16_t code[] = {0};
  const int text = b.add_code_section("text", 0, code);
  const uint32_t plain = b.add_symbol(data_symbol("plain", 0, static_cast<int16_t>(text)));
  b.add_line(text, plain, 3, 0);
  load(b);
  ASSERT_NE(line_at_address(0), nullptr);
  EXPECT_STREQ(line_at_address(0)->file, "");
}

}  // namespace
}  // namespace icdserver
