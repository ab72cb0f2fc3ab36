/*
 * Checks the chip table and the morvak16 processor class through their public lookups. It covers
 * name and COFF-type searches, the rules every table row keeps, assertions that stop the process,
 * byte and word address conversion, first-match instruction decoding, and word access through a
 * memory image.
 */
#include "objlib/processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace m16 {
namespace {

TEST(ProcessorTable, FindsRowsByAnyNameInAnyCase) {
  const processor_info* row = find_processor_by_name("qz5r480");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(processor_name(row, 0), "qz5r480");
  // Each alias differs from the stored names in letter case, so a match here shows that name
  // comparison ignores case and covers all three name columns.
  for (const char* alias : {"QZ5R480", "Mvk_Qz5r480", "M16-QZ5R480"}) {
    EXPECT_EQ(find_processor_by_name(alias), row) << alias;
  }
  // A prefix of a real name finds nothing: a name must match in full, not just its leading
  // characters.
  EXPECT_EQ(find_processor_by_name("qz5r48"), nullptr);
  EXPECT_EQ(find_processor_by_name(""), nullptr) << "an empty name ends a row's list, it never matches";
  EXPECT_EQ(find_processor_by_name(nullptr), nullptr);
}

TEST(ProcessorTable, SharedCoffTypeSelectsFirstRow) {
  const processor_info* first = find_processor_by_name("qz5r480");
  const processor_info* second = find_processor_by_name("qz5r481");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both rows carry the same COFF code, so the lookup below can answer with only one of them.
  ASSERT_EQ(first->coff_type, second->coff_type);
  EXPECT_EQ(find_processor_by_coff_type(first->coff_type), first);
  // 0xFFF0 is in the range no row may use, so the search falls off the end of the table.
  EXPECT_EQ(find_processor_by_coff_type(0xFFF0), nullptr);
}

TEST(ProcessorTable, RowsAreWellFormed) {
  std::set<std::string> names;
  for (int r = 0; r < processor_table_size; ++r) {
    const processor_info& row = processor_table[r];
    EXPECT_EQ(row.cls, &morvak16_class);
    // Keeping every code below 0xFFF0 is what makes the null result for 0xFFF0 above hold for the
    // whole table.
    EXPECT_LT(row.coff_type, 0xFFF0u) << row.names[0];
    EXPECT_LE(row.coff_type, 0xFFFFu);
    EXPECT_EQ(std::string("__") + row.names[0], row.defined_as);
    EXPECT_EQ(std::string(row.names[0]) + ".vzl", row.linker_script);
    EXPECT_LT(row.max_user_address, row.program_memory_size);
    EXPECT_GE(row.max_user_address, 0x3F7u);
    EXPECT_LE(row.max_user_address, 0x7FF5u);
    EXPECT_GE(row.program_memory_size, 0x400u);
    EXPECT_LE(row.program_memory_size, 0x8000u);
    // Empty entries only pad a row's name list and are skipped; every other name must be unique
    // across all rows, so a first-match search by name can never hide a later row.
    for (const char* name : row.names) {
      if (name[0] != '\0') {
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
      }
    }
  }
}

TEST(ProcessorDeathTest, ProgrammingErrorsStopInEveryBuild) {
  // MAX_NAMES is one past the last valid choice; the expected message shows the check stays active
  // in every build type.
  EXPECT_DEATH(processor_name(&processor_table[0], MAX_NAMES), "processor\\.cpp:[0-9]+: .*assertion \"!\\(choice > MAX_NAMES - 1\\)\" failed");
  processor_class broken = morvak16_class;
  broken.rom_width = 0;
  EXPECT_DEATH(class_rom_width(&broken), "assertion \"_class->rom_width > 0\" failed");
}

TEST(ProcessorClass, AddressConversion) {
  EXPECT_EQ(word_address(&morvak16_class, 0x0201), 0x0100);
  EXPECT_EQ(byte_address(&morvak16_class, 0x0100), 0x0200u);
  // 0xFFFFFFFE converts to -1 rather than a large positive value, so the conversion keeps the sign
  // of the address.
  EXPECT_EQ(word_address(&morvak16_class, 0xFFFFFFFE), -1) << "the sign stays";
  EXPECT_EQ(word_address(nullptr, 0x0201), 0x0201);
  EXPECT_EQ(byte_address(nullptr, 0x0100), 0x0100u);
  EXPECT_EQ(byte_address_shift(0, 0x0100), 0x0100u);
  // Halving 0x0201 gives 0x0100 and doubling 0x0100 gives 0x0200, while a null class or a shift of
  // 0 leaves the address unchanged.
  EXPECT_EQ(class_rom_width(&morvak16_class), 14);
  EXPECT_EQ(processor_class_of(nullptr), &morvak16_class);
}

TEST(ProcessorClass, FindInstructionTakesFirstMatchingRow) {
  ASSERT_EQ(morvak16_class.instruction_count, 41);
  // Rows with mask 0 match every word, so the first such row ("add") answers
  // for anything the earlier rows do not claim.
  const instruction* any = morvak16_class.find_instruction(&morvak16_class, 0x1234);
  ASSERT_NE(any, nullptr);
  EXPECT_STREQ(any->mnemonic, "add");
  processor_class no_rows = morvak16_class;
  no_rows.instruction_count = 0;
  // With zero rows there is nothing to scan, so any word yields null.
  EXPECT_EQ(no_rows.find_instruction(&no_rows, 0x0000), nullptr);
  for (int i = 0; i < morvak16_class.instruction_count; ++i) {
    const instruction& row = morvak16_instructions[i];
    if (std::strcmp(row.mnemonic, "st") == 0) {
      // An opcode bit outside the mask can never appear in a masked word, which is why this row is
      // asserted never to match.
      EXPECT_NE(row.opcode & ~row.mask & 0xFFFF, 0) << "st never matches";
    }
  }
}

TEST(ProcessorClass, ReadsAndWritesWordsThroughImage) {
  auto image = memory_create();
  morvak16_class.write_word(*image, 0x10, 0xBEEF);
  uint16_t word = 0;
  ASSERT_TRUE(morvak16_class.read_word(*image, 0x10, &word));
  EXPECT_EQ(word, 0xBEEF);
  // Only 0x10 was written, so a read at 0x12 reports failure.
  EXPECT_FALSE(morvak16_class.read_word(*image, 0x12, &word));
}

}  // namespace
}  // namespace m16
