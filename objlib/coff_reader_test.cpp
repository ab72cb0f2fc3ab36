/*
 * Tests for the COFF reader, run mostly on objects built in memory with coff_builder or
 * sample_builder in both format variants. A test either reads the bytes as written, or first
 * changes options or patches header fields, and then checks what read_bytes returns: the object's
 * fields, the linked lists of sections, relocations, lines, symbols and auxiliary entries, how
 * section names are matched to symbols, or the exact stdout text with status 1 and no object. The
 * file tests write into the temporary directory and call read_object_file. There, scoped_exit_trap
 * must be live before the call, so that the library's exit arrives as a library_exit_error whose
 * status the test can check.
 */
#include "objlib/coff_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "objlib/coff_format.h"
#include "objlib/coff_test_support.h"
#include "objlib/coff_writer.h"
#include "objlib/exit_trap.h"

namespace m16 {
namespace {

using test::put16;
using test::put32;
using test::read_bytes;
using test::sample_builder;
using test::sample_indexes;

// Turns one byte of a section's image into two lowercase hex digits, so tests compare short
// strings and a failure shows the value. "absent" covers both a section with no image and an
// address the image does not hold. That lets one helper check the image's edges as well as its
// contents.
std::string byte_at(const coff_section& section, uint32_t address) {
  uint8_t value = 0;
  if (!section.image || !section.image->read_byte(address, &value)) {
    return "absent";
  }
  // "%02x" of a uint8_t gives at most two digits plus the NUL, well inside eight chars.
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

TEST(CoffReader, ReadsEveryPartOfAnObjectInBothVariants) {
  // Runs the same checks on both variants, which differ in magic (0x1240 or 0x1234) and in symbol
  // entry size (20 or 18 bytes), but must give the same object.
  for (const bool new_format : {true, false}) {
    SCOPED_TRACE(new_format ? "new format" : "old format");
    // The name passed in is kept as file_name as it stands, directory included. An empty out shows
    // that a well-formed sample gives no warnings.
    const auto r = read_bytes(sample_builder(new_format).bytes(), "dir/sample.cof");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    const coff_object& o = *r.object;
    const sample_indexes ix;

    EXPECT_EQ(o.file_name, "dir/sample.cof");
    EXPECT_EQ(o.magic, new_format ? 0x1240 : 0x1234);
    EXPECT_EQ(o.new_format, new_format);
    EXPECT_EQ(o.symbol_entry_size, new_format ? 20u : 18u);
    EXPECT_EQ(o.processor, find_processor_by_name("qz5r480"));
    EXPECT_STREQ(o.cls->name, "morvak16");
    EXPECT_EQ(o.time_stamp, 0x12345678u);
    EXPECT_EQ(o.flags, 0x0007);
    EXPECT_EQ(o.number_of_sections, 4);
    EXPECT_EQ(o.number_of_symbols, ix.count);

    // Sections, in file order.
    std::vector<const coff_section*> sections;
    // Sections form a singly linked list in file order, and last_section must be the tail, so the
    // list is walked rather than indexed.
    for (const coff_section* s = o.first_section; s != nullptr; s = s->next) {
      sections.push_back(s);
    }
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(o.last_section, sections[3]);
    const coff_section& text = *sections[0];
    EXPECT_STREQ(text.name, ".text");
    EXPECT_EQ(text.number, 1);
    EXPECT_EQ(text.flags, coff::SECTION_CODE);
    EXPECT_EQ(text.address, 0x0200u) << "word address 0x0100 is byte address 0x0200";
    EXPECT_EQ(text.shadow_address, 0x0200u);
    EXPECT_EQ(text.size, 8u);
    EXPECT_NE(text.raw_data_position, 0u);
    // The image holds exactly the section's 8 bytes, from 0x0200 up to 0x0207. The addresses just
    // below and just past that range must read as absent.
    EXPECT_EQ(byte_at(text, 0x0200), "01") << "first raw byte at the section's byte address";
    EXPECT_EQ(byte_at(text, 0x0201), "98");
    EXPECT_EQ(byte_at(text, 0x0207), "c1");
    EXPECT_EQ(byte_at(text, 0x0208), "absent");
    EXPECT_EQ(byte_at(text, 0x01FF), "absent");

    // The relocation's symbol field is a pointer into the symbol table, resolved from the index in
    // the file; here it is the entry at ix.counter.
    ASSERT_EQ(text.relocation_count, 1);
    ASSERT_NE(text.first_relocation, nullptr);
    EXPECT_EQ(text.first_relocation, text.last_relocation);
    EXPECT_EQ(text.first_relocation->address, 2u);
    EXPECT_EQ(text.first_relocation->symbol, o.symbol_at(ix.counter));
    EXPECT_EQ(text.first_relocation->offset, 0x1234);
    EXPECT_EQ(text.first_relocation->type, 7);
    EXPECT_EQ(text.first_relocation->next, nullptr);

    ASSERT_EQ(text.line_count, 3);
    std::vector<std::string> lines;
    // Each line entry carries a symbol whose first auxiliary entry holds the source file name, so
    // the test rebuilds file:line@address strings from those links.
    for (const coff_linenum* l = text.first_line; l != nullptr; l = l->next) {
      ASSERT_NE(l->symbol, nullptr);
      ASSERT_NE(l->symbol->aux, nullptr);
      lines.push_back(std::string(l->symbol->aux->file) + ":" + std::to_string(l->line) + "@" +
                      std::to_string(l->address));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"src/main.c:10@512", "src/main.c:11@514", "src/main.c:12@518"}))
        << "line addresses of code are byte addresses";
    // last_line points at the last element of line_storage, so a section's line entries live in
    // that container and the list links point into it.
    EXPECT_EQ(text.last_line, &text.line_storage.back());

    // The long name comes from the string table rather than the 8-byte name field. The data
    // section's address 0x40 is not doubled, unlike the code section's.
    const coff_section& data = *sections[1];
    EXPECT_STREQ(data.name, "initialised_data") << "a long name from the string table";
    EXPECT_EQ(data.address, 0x40u) << "data addresses stay as read";
    EXPECT_EQ(byte_at(data, 0x40), "11");
    EXPECT_EQ(byte_at(data, 0x42), "33");
    EXPECT_EQ(data.first_relocation, nullptr);
    EXPECT_EQ(data.first_line, nullptr);

    // Size 2 with raw data position 0 means the section has no bytes in the file; the reader then
    // makes no image at all.
    const coff_section& bss = *sections[2];
    EXPECT_EQ(bss.size, 2u);
    EXPECT_EQ(bss.raw_data_position, 0u);
    EXPECT_EQ(bss.image, nullptr) << "no raw data, no image";

    // The opposite case: raw data is declared but has length 0, and the section still gets an
    // image with nothing allocated in it.
    const coff_section& empty = *sections[3];
    EXPECT_EQ(empty.size, 0u);
    ASSERT_NE(empty.image, nullptr) << "raw data of size 0 gives an empty image";
    EXPECT_EQ(empty.image->allocated_bytes(), 0u);

    // Symbols: the list skips auxiliary slots; numbers are table indexes.
    std::vector<std::string> names;
    std::vector<uint32_t> numbers;
    for (const coff_symbol* s = o.first_symbol; s != nullptr; s = s->next) {
      names.push_back(s->name);
      numbers.push_back(s->number);
    }
    EXPECT_EQ(names, (std::vector<std::string>{".file", ".text", "main", ".bf", ".ef", "counter",
                                               "a_long_data_symbol", ".direct", ".ident", "abs", "ext"}));
    // The gaps in the numbers are auxiliary slots. .file, .text, .bf, .ef, .direct and .ident take
    // one slot each and main takes two, so the table has 19 entries: the 11 named entries plus 8
    // slots. Index 19 is the first index past the table.
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 2, 4, 7, 9, 11, 12, 13, 15, 17, 18}));
    EXPECT_EQ(o.last_symbol, o.symbol_at(ix.external));
    // Auxiliary slots are still addressable through symbol_at but have a null name, and an index
    // at the count gives null rather than reading past the table.
    EXPECT_EQ(o.symbol_at(ix.main + 1)->name, nullptr) << "auxiliary slots stay blank";
    EXPECT_EQ(o.symbol_at(ix.count), nullptr);

    // A file symbol lives in the debug section number and so has no section pointer; its one
    // auxiliary entry carries the file name.
    const coff_symbol& file = *o.symbol_at(ix.file);
    EXPECT_EQ(file.storage_class, coff::CLASS_FILE);
    EXPECT_EQ(file.section_number, coff::SECTION_DEBUG);
    EXPECT_EQ(file.section, nullptr);
    ASSERT_EQ(file.aux_count, 1);
    EXPECT_EQ(file.aux->kind, coff::AUX_FILE);
    EXPECT_STREQ(file.aux->file, "src/main.c");

    // The section symbol's auxiliary entry repeats the section's length and its counts of
    // relocations and lines. The section and its symbol point at each other.
    const coff_symbol& section_symbol = *o.symbol_at(ix.text_section);
    EXPECT_EQ(section_symbol.aux->kind, coff::AUX_SECTION);
    EXPECT_EQ(section_symbol.aux->length, 8u);
    EXPECT_EQ(section_symbol.aux->relocations, 1);
    EXPECT_EQ(section_symbol.aux->lines, 3);
    EXPECT_EQ(section_symbol.section, &text);
    EXPECT_EQ(text.symbol, &section_symbol) << "a section gets the symbol of its name";
    EXPECT_EQ(bss.symbol, nullptr);

    const coff_symbol& main_symbol = *o.symbol_at(ix.main);
    EXPECT_EQ(main_symbol.derived_type, coff::DERIVED_FUNCTION);
    EXPECT_EQ(main_symbol.section, &text);
    ASSERT_EQ(main_symbol.aux_count, 2);
    EXPECT_EQ(main_symbol.aux->kind, coff::AUX_FUNCTION);
    EXPECT_EQ(main_symbol.aux->bytes[0], 1);
    EXPECT_EQ(main_symbol.aux->bytes[3], 4);
    ASSERT_NE(main_symbol.aux->next, nullptr);
    EXPECT_EQ(main_symbol.aux->next->kind, coff::AUX_SYMBOL_REFERENCE);
    // The referring entry (main) comes before its target (counter) in the table, so this checks
    // that the reader still resolves references to entries it has not yet reached.
    EXPECT_EQ(main_symbol.aux->next->symbol, o.symbol_at(ix.counter)) << "forward reference";
    EXPECT_EQ(main_symbol.aux->next->value, 0x55u);
    EXPECT_EQ(main_symbol.aux->next->next, nullptr);
    // main's next is .bf: the two auxiliary slots after main are skipped by the symbol list.
    EXPECT_EQ(main_symbol.next, o.symbol_at(ix.begin_function));

    EXPECT_EQ(o.symbol_at(ix.begin_function)->aux->kind, coff::AUX_BLOCK_BEGIN);
    EXPECT_EQ(o.symbol_at(ix.end_function)->aux->kind, coff::AUX_BLOCK_END);

    const coff_symbol& counter = *o.symbol_at(ix.counter);
    EXPECT_EQ(counter.value, 0x20u);
    EXPECT_EQ(counter.type, 12u);
    EXPECT_EQ(counter.section, &bss);
    EXPECT_EQ(counter.aux, nullptr);
    EXPECT_EQ(o.symbol_at(ix.long_data)->section, &data);

    const coff_aux& direct = *o.symbol_at(ix.direct)->aux;
    EXPECT_EQ(direct.kind, coff::AUX_DIRECT);
    EXPECT_EQ(direct.command, 3);
    EXPECT_STREQ(direct.text, "list on");
    const coff_aux& ident = *o.symbol_at(ix.ident)->aux;
    EXPECT_EQ(ident.kind, coff::AUX_IDENT);
    EXPECT_STREQ(ident.text, "cc 1.0");

    // An absolute symbol keeps its special section number and gets no section pointer; an external
    // one gets none either.
    EXPECT_EQ(o.symbol_at(ix.absolute)->section_number, coff::SECTION_ABSOLUTE);
    EXPECT_EQ(o.symbol_at(ix.absolute)->section, nullptr);
    EXPECT_EQ(o.symbol_at(ix.external)->section, nullptr);
  }
}

// Both variants are written from the same definitions. Only the old format packs type and derived
// type into one 16-bit field; the new format keeps them apart.
TEST(CoffReader, OldFormatHasShortEntriesAndASignedTypeField) {
  for (const bool new_format : {true, false}) {
    SCOPED_TRACE(new_format ? "new format" : "old format");
    coff_builder b(new_format);
    b.set_processor(find_processor_by_name("qz5r480"));
    b.add_bss_section("first", 0, 1);
    b.add_symbol({"neg", 0, 1, 2, -1, coff::CLASS_EXTERNAL, {}});
    b.add_symbol({"pos", 0, 1, 3, 0x123, coff::CLASS_EXTERNAL, {}});
    const std::vector<uint8_t> bytes = b.bytes();
    // The section table sits directly behind the optional header of the variant.
    const size_t table = new_format ? 38 : 36;
    EXPECT_EQ(std::string(bytes.begin() + table, bytes.begin() + table + 5), "first");
    const size_t entry = new_format ? 20 : 18;
    // The file ends with the symbol table position, plus two entries, plus four bytes for the
    // string table's length field with no strings after it.
    EXPECT_EQ(bytes.size(), test::get32(bytes, 8) + 2 * entry + 4) << "two entries and an empty string table";
    if (!new_format) {
      // Type 2 with derived type -1 is stored as 0xFFF2, low byte first. Read back, the low four
      // bits give 2 and the rest, shifted with its sign, gives -1.
      EXPECT_EQ(bytes[test::get32(bytes, 8) + 14], 0xF2);
      EXPECT_EQ(bytes[test::get32(bytes, 8) + 15], 0xFF) << "16-bit type field";
    }

    const auto r = read_bytes(bytes);
    ASSERT_EQ(r.status, 0) << r.out;
    const coff_symbol& neg = *r.object->first_symbol;
    EXPECT_EQ(neg.type, 2u);
    EXPECT_EQ(neg.derived_type, -1) << "the type is widened with its sign";
    const coff_symbol& pos = *neg.next;
    EXPECT_EQ(pos.type, 3u);
    EXPECT_EQ(pos.derived_type, 0x123);
  }
}

// In the new format any version is accepted, including negative ones and the largest int32. The
// old format refuses 2 and -1, as the error cases below show.
TEST(CoffReader, NewFormatAcceptsAnyAssemblerVersion) {
  for (const int32_t version : {0, 1, 2, -7, 0x7FFFFFFF}) {
    coff_write_options options;
    options.assembler_version = version;
    const auto r = read_bytes(sample_builder(true).bytes(options));
    EXPECT_EQ(r.status, 0) << version << ": " << r.out;
  }
}

// The default processor type is replaced by one that is in no table row. With the ROM width the
// sample writes, the reader warns, picks qz5r480 and goes on with status 0.
TEST(CoffReader, UnknownProcessorWithRomWidth14IsDefaultedWithAWarning) {
  coff_write_options options;
  options.processor_type = 0xFFF0;
  const auto r = read_bytes(sample_builder(true).bytes(options));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "warning: unknown processor type (0xfff0) in \"t.cof\" defaulted to qz5r480\n");
  EXPECT_EQ(r.object->processor, find_processor_by_name("qz5r480"));
  EXPECT_STREQ(r.object->cls->name, "morvak16");
}

// qz5r481 is written with a processor type it shares with qz5r480. The reader takes the first row
// with that type, so the name read back differs from the one written.
TEST(CoffReader, SharedProcessorTypeSelectsTheFirstRow) {
  coff_builder b;
  b.set_processor(find_processor_by_name("qz5r481"));
  const auto r = read_bytes(b.bytes());
  ASSERT_EQ(r.status, 0);
  EXPECT_STREQ(processor_name(r.object->processor, 0), "qz5r480") << "0x5480 is shared; the first row answers";
}

// A builder with no processor set writes an optional header size of 0, so the section table starts
// right after the 20-byte file header. The class is still set without a processor.
TEST(CoffReader, FileWithoutOptionalHeaderHasNoProcessor) {
  coff_builder b;
  b.add_bss_section("data", 0x20, 4);
  const std::vector<uint8_t> bytes = b.bytes();
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 24), "data") << "sections follow the file header";
  const auto r = read_bytes(bytes);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.object->processor, nullptr);
  EXPECT_STREQ(r.object->cls->name, "morvak16");
  ASSERT_NE(r.object->first_section, nullptr);
  EXPECT_STREQ(r.object->first_section->name, "data");
}

// The address of the first relocation of section 1 is set to the section's size. This is accepted
// here, while one byte more (9) is refused in the error cases, so the bound is inclusive.
TEST(CoffReader, RelocationAtTheSectionSizeIsAccepted) {
  std::vector<uint8_t> bytes = sample_builder(true).bytes();
  const uint32_t relocations = test::get32(bytes, test::section_header_offset(bytes, 1) + 24);
  put32(bytes, relocations, 8);  // .text has 8 bytes
  const auto r = read_bytes(bytes);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.object->first_section->first_relocation->address, 8u);
}

// Decoys for the first-match rule: a case variant, a duplicate name, a suffix of a section name
// and a prefix of another. Only equal names match, and the earliest symbol wins. The section
// symbol for "code", added last, is not chosen either.
TEST(CoffReader, SectionGetsTheFirstSymbolOfItsNameOnly) {
  coff_builder b;
  const int code = b.add_code_section("code", 0, std::vector<uint16_t>{0});
  b.add_bss_section("a_long_section_name", 0x20, 1);
  b.add_bss_section("unmatched_long_name", 0x30, 1);
  b.add_bss_section("ode", 0x40, 1);
  b.add_symbol({"Code", 0, 0, 0, 0, 0, {}});  // names compare case-sensitively
  const uint32_t first_code = b.add_symbol({"code", 1, 0, 0, 0, 0, {}});
  b.add_symbol({"code", 2, 0, 0, 0, 0, {}});
  b.add_symbol({"long_section_name", 3, 0, 0, 0, 0, {}});  // a suffix of a section's name
  const uint32_t long_name = b.add_symbol({"a_long_section_name", 4, 0, 0, 0, 0, {}});
  b.add_symbol({"a_long_section_name", 5, 0, 0, 0, 0, {}});
  b.add_symbol({"unmatched_long_nam", 6, 0, 0, 0, 0, {}});
  b.add_section_symbol(code);
  const auto r = read_bytes(b.bytes());
  ASSERT_EQ(r.status, 0) << r.out;
  const coff_object& o = *r.object;
  EXPECT_EQ(o.section_at(1)->symbol, o.symbol_at(first_code));
  EXPECT_EQ(o.section_at(2)->symbol, o.symbol_at(long_name));
  EXPECT_EQ(o.section_at(3)->symbol, nullptr);
  EXPECT_EQ(o.section_at(4)->symbol, nullptr);
  // The link set by the reader must agree with find_symbol, which returns the first symbol of a
  // name by search.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(o.section_at(n)->symbol, find_symbol(&o, o.section_at(n)->name)) << n;
  }
}

// After the builder's output, the string table holds only its 4-byte length. Two copies of the
// text are appended, and name offsets count from the table's start, so strings - table is 4. With
// the copy size 22, section 1 points at offset 14 in the first copy and symbol 1 at offset 36 in
// the second. These are different bytes with the same content, so they match, while
// "efix_of_a_long_name" finds no equal symbol.
TEST(CoffReader, LongNamesMatchAcrossSharedStringTableText) {
  // Sections and symbols whose names are suffixes of one long text of the
  // string table: only equal suffixes match.
  coff_builder b;
  b.add_bss_section("x", 0, 1);
  b.add_bss_section("y", 0, 1);
  b.add_symbol({"z", 0, 0, 0, 0, 0, {}});
  b.add_symbol({"w", 0, 0, 0, 0, 0, {}});
  std::vector<uint8_t> bytes = b.bytes();
  const std::string text = "prefix_of_a_long_name";
  const uint32_t strings = static_cast<uint32_t>(bytes.size());  // the string table's end
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), text.begin(), text.end());  // a second copy of the same text
  bytes.push_back(0);
  const uint32_t table = strings - 4;  // the string table starts with its length
  const auto point_at = [&](size_t name_offset, uint32_t string_offset) {
    put32(bytes, name_offset, 0);
    put32(bytes, name_offset + 4, string_offset);
  };
  // Each copy takes the text plus its NUL, so the second copy starts 22 bytes after the first.
  const uint32_t copy = static_cast<uint32_t>(text.size() + 1);
  point_at(test::section_header_offset(bytes, 1), strings - table + 10);  // "a_long_name" in the first copy
  point_at(test::section_header_offset(bytes, 2), strings - table + 2);  // "efix_of_a_long_name"
  point_at(test::symbol_offset(bytes, 0), strings - table + copy + 5);  // "x_of_a_long_name"
  point_at(test::symbol_offset(bytes, 1), strings - table + copy + 10);  // "a_long_name" in the second copy
  const auto r = read_bytes(bytes);
  ASSERT_EQ(r.status, 0) << r.out;
  const coff_object& o = *r.object;
  EXPECT_STREQ(o.section_at(1)->name, "a_long_name");
  EXPECT_STREQ(o.symbol_at(1)->name, "a_long_name");
  EXPECT_EQ(o.section_at(1)->symbol, o.symbol_at(1));
  EXPECT_EQ(o.section_at(2)->symbol, nullptr);
}

// Offsets again count from the string table's start, where the first copy begins at 4. Section i
// points at first + i, giving a name of 200 - i n's. Decoy i points at decoys + i, giving a name
// of the same length that ends in m, so a match by length alone would pick it.
TEST(CoffReader, SuffixNamesOfOneTextMatchByContent) {
  // Section i names the suffix of length 200 - i of a text of n's. The symbols
  // are first one decoy per section (the same length, ending in m instead),
  // then the same suffixes of a copy of the text, in reverse order.
  constexpr uint32_t count = 30;
  constexpr uint32_t length = 200;
  coff_builder b;
  for (uint32_t i = 0; i < count; ++i) {
    b.add_bss_section("s", 0, 0);
  }
  for (uint32_t i = 0; i < 2 * count; ++i) {
    b.add_symbol({"y", 0, 0, 0, 0, 0, {}});
  }
  std::vector<uint8_t> bytes = b.bytes();
  const uint32_t first = 4;  // the string table holds only its length so far
  // Each copy is 200 bytes plus a NUL, so the second copy starts 201 bytes after the first, and
  // the decoy text follows another 201 bytes on.
  const uint32_t second = first + length + 1;
  const uint32_t decoys = second + length + 1;
  for (int copy = 0; copy < 2; ++copy) {
    bytes.insert(bytes.end(), length, 'n');
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), length - 1, 'n');
  bytes.push_back('m');
  bytes.push_back(0);
  const auto point_at = [&](size_t name_offset, uint32_t string_offset) {
    put32(bytes, name_offset, 0);
    put32(bytes, name_offset + 4, string_offset);
  };
  for (uint32_t i = 0; i < count; ++i) {
    point_at(test::section_header_offset(bytes, static_cast<int>(i + 1)), first + i);
    point_at(test::symbol_offset(bytes, i), decoys + i);
    // The real matches sit in the second half in reverse order. For example section 1 (i = 0)
    // pairs with symbol 59 and section 30 (i = 29) with symbol 30, so a match cannot come from
    // table order.
    point_at(test::symbol_offset(bytes, count + (count - 1 - i)), second + i);
  }
  const auto r = read_bytes(bytes);
  ASSERT_EQ(r.status, 0) << r.out;
  const coff_object& o = *r.object;
  for (uint32_t i = 0; i < count; ++i) {
    const coff_section& section = *o.section_at(static_cast<int>(i + 1));
    EXPECT_EQ(std::strlen(section.name), length - i);
    ASSERT_NE(section.symbol, nullptr) << i;
    // The symbols have no auxiliary entries, so their numbers equal the table indexes given to
    // symbol_offset.
    EXPECT_EQ(section.symbol->number, count + (count - 1 - i)) << i;
    EXPECT_EQ(section.symbol, find_symbol(&o, section.name)) << i;
  }
}

TEST(CoffReader, SymbolReferencesResolveForwardAndBackward) {
  coff_builder b;
  const uint32_t before = b.add_symbol({"before", 0, 0, 0, 0, 0, {}});
  // f: index 1, auxiliary entries at 2..7 (kinds 5, then 12).
  const uint32_t f = b.add_symbol({"f", 0, 0, 0, coff::DERIVED_FUNCTION, coff::CLASS_EXTERNAL,
                                   {coff_aux_def::raw(), coff_aux_def::reference(0, 1),
                                    coff_aux_def::reference(8, 2), coff_aux_def::reference(4, 3),
                                    coff_aux_def::reference(2, 4), coff_aux_def::reference(coff::NO_SYMBOL, 5),
                                    coff_aux_def::reference(1000, 6)}});
  const uint32_t after = b.add_symbol({"after", 0, 0, 0, 0, 0, {}});
  ASSERT_EQ(f, 1u);
  ASSERT_EQ(after, 9u);
  // The references sit at indexes 3..8: to 0 (backward), to 8 (an auxiliary
  // slot), to 4 (the entry itself), to 2 (an auxiliary slot), to none, and to
  // an index past the table.
  const auto r = read_bytes(b.bytes());
  ASSERT_EQ(r.status, 0) << r.out;
  const coff_object& o = *r.object;
  std::vector<const coff_symbol*> targets;
  std::vector<uint32_t> values;
  // The first auxiliary entry of f is raw; the six references follow it on the aux list in file
  // order.
  for (const coff_aux* a = o.symbol_at(f)->aux->next; a != nullptr; a = a->next) {
    EXPECT_EQ(a->kind, coff::AUX_SYMBOL_REFERENCE);
    targets.push_back(a->symbol);
    values.push_back(a->value);
  }
  // The stored value of each reference is kept whether or not its index resolves.
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(targets, (std::vector<const coff_symbol*>{o.symbol_at(before), nullptr, nullptr, nullptr, nullptr,
                                                      nullptr}))
      << "backward reference; an auxiliary slot, the entry itself, none and an index past the table give none";
  (void)after;
}

// f takes index 0 and its two auxiliary slots take 1 and 2, so g is at 3 and h at 4. The reference
// points at h, past g.
TEST(CoffReader, ForwardReferenceToALaterSymbol) {
  coff_builder b;
  b.add_symbol({"f", 0, 0, 0, coff::DERIVED_FUNCTION, coff::CLASS_EXTERNAL,
                {coff_aux_def::raw(), coff_aux_def::reference(4, 0)}});
  b.add_symbol({"g", 0, 0, 0, 0, 0, {}});
  const uint32_t target = b.add_symbol({"h", 0, 0, 0, 0, 0, {}});
  ASSERT_EQ(target, 4u);
  const auto r = read_bytes(b.bytes());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.object->first_symbol->aux->next->symbol, r.object->symbol_at(4));
}

// The search is case-sensitive. The empty name matches nothing, although auxiliary slots have null
// names, and a null object gives null.
TEST(CoffReader, FindSymbolTakesTheFirstOfANameAndSkipsBlankSlots) {
  const auto r = read_bytes(sample_builder(true).bytes());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(find_symbol(r.object.get(), "counter"), r.object->symbol_at(sample_indexes().counter));
  EXPECT_EQ(find_symbol(r.object.get(), "Counter"), nullptr);
  EXPECT_EQ(find_symbol(r.object.get(), ""), nullptr);
  EXPECT_EQ(find_symbol(nullptr, "counter"), nullptr);
}

// One damaged object: options change what the writer emits, damage patches the bytes afterwards,
// and expected is the whole stdout text, warnings included.
struct malformed_case {
  const char* name;
  bool new_format;
  std::function<void(coff_write_options&)> options;
  std::function<void(std::vector<uint8_t>&)> damage;
  std::string expected;
};

// Byte offset of a field within the header of a 1-based section, for the 40-byte section headers
// patched below.
size_t section_field(const std::vector<uint8_t>& b, int section, size_t field) {
  return test::section_header_offset(b, section) + field;
}

TEST(CoffReader, ReportsEveryFaultWithItsMessageAndStatusOne) {
  const auto none = [](coff_write_options&) {};
  const auto intact = [](std::vector<uint8_t>&) {};
  const sample_indexes ix;
  const std::vector<malformed_case> cases = {
      {"magic 0x1235", true, none, [](auto& b) { put16(b, 0, 0x1235); },
       "error: invalid magic number in \"t.cof\"\n"},
      {"empty file", true, none, [](auto& b) { b.clear(); }, "error: invalid magic number in \"t.cof\"\n"},
      {"truncated file header", true, none, [](auto& b) { b.resize(19); },
       "error: truncated file header in \"t.cof\"\n"},
      {"optional header size of the old format in a new file", true, none, [](auto& b) { put16(b, 16, 16); },
       "error: incorrect optional header size (16) in \"t.cof\"\n"},
      {"optional header size of the new format in an old file", false, none, [](auto& b) { put16(b, 16, 18); },
       "error: incorrect optional header size (18) in \"t.cof\"\n"},
      {"negative optional header size", true, none, [](auto& b) { put16(b, 16, 0xFFFF); },
       "error: incorrect optional header size (-1) in \"t.cof\"\n"},
      {"truncated optional header", true, none, [](auto& b) { b.resize(37); },
       "error: truncated optional header in \"t.cof\"\n"},
      {"optional magic", true, none, [](auto& b) { put16(b, 20, 0x5679); },
       "error: invalid optional magic number (0x5679) in \"t.cof\"\n"},
      {"old assembler version 2", false, [](auto& o) { o.assembler_version = 2; }, intact,
       "error: invalid assembler version (2) in \"t.cof\"\n"},
      {"old assembler version -1", false, [](auto& o) { o.assembler_version = -1; }, intact,
       "error: invalid assembler version (-1) in \"t.cof\"\n"},
      {"unknown processor with ROM width 10", true,
       [](auto& o) {
         // With ROM width 10, an unknown processor is not defaulted and is refused outright, while
         // widths 16 and 8 are defaulted first and then fail the width check.
         o.processor_type = 0xFFF0;
         o.rom_width = 10;
       },
       intact, "error: invalid processor type (0xfff0) in \"t.cof\"\n"},
      {"unknown processor with ROM width 16", true,
       [](auto& o) {
         o.processor_type = 0xFFFF;
         o.rom_width = 16;
       },
       intact,
       "warning: unknown processor type (0xffff) in \"t.cof\" defaulted to qz5r480\n"
       "error: invalid rom width for selected processor (16) in \"t.cof\"\n"},
      {"unknown processor with ROM width 8 in the old format", false,
       [](auto& o) {
         o.processor_type = 0xFFF1;
         o.rom_width = 8;
       },
       intact,
       "warning: unknown processor type (0xfff1) in \"t.cof\" defaulted to qz5r480\n"
       "error: invalid rom width for selected processor (8) in \"t.cof\"\n"},
      {"known processor with ROM width 12", true, [](auto& o) { o.rom_width = 12; }, intact,
       "error: invalid rom width for selected processor (12) in \"t.cof\"\n"},
      {"RAM width 16", true, [](auto& o) { o.ram_width = 16; }, intact,
       "error: invalid ram width (16) in \"t.cof\"\n"},
      {"virtual address differs", true, none, [](auto& b) { put32(b, section_field(b, 1, 12), 0x101); },
       "error: virtual address does not equal physical address in \"t.cof\"\n"},
      {"relocation one byte past the section size", true, none,
       [](auto& b) { put32(b, test::get32(b, section_field(b, 1, 24)), 9); },
       "error: relocation at address 0x9 in section \".text\" of \"t.cof\" exceeds the section size\n"},
      {"section table past the end", true, none, [](auto& b) { put16(b, 2, 0x7FFF); },
       "error: section table extends past the end of \"t.cof\"\n"},
      {"raw data past the end", true, none,
       [](auto& b) { put32(b, section_field(b, 1, 20), static_cast<uint32_t>(b.size() - 7)); },
       "error: raw data of section \".text\" extends past the end of \"t.cof\"\n"},
      {"raw data at the largest offset", true, none, [](auto& b) { put32(b, section_field(b, 2, 20), 0xFFFFFFFF); },
       "error: raw data of section \"initialised_data\" extends past the end of \"t.cof\"\n"},
      {"section size past the end", true, none, [](auto& b) { put32(b, section_field(b, 2, 16), 0xFFFFFFFF); },
       "error: raw data of section \"initialised_data\" extends past the end of \"t.cof\"\n"},
      {"relocations past the end", true, none, [](auto& b) { put16(b, section_field(b, 1, 32), 0xFFFF); },
       "error: relocations of section \".text\" extend past the end of \"t.cof\"\n"},
      {"line numbers past the end", true, none,
       [](auto& b) { put32(b, section_field(b, 1, 28), static_cast<uint32_t>(b.size() - 40)); },
       "error: line numbers of section \".text\" extend past the end of \"t.cof\"\n"},
      {"symbol table past the end", true, none, [](auto& b) { put32(b, 12, 0x10000000); },
       "error: symbol table extends past the end of \"t.cof\"\n"},
      {"symbol table position past the end", true, none, [](auto& b) { put32(b, 8, 0xFFFFFFF0); },
       "error: symbol table extends past the end of \"t.cof\"\n"},
      {"relocation symbol index at the table's end", true, none,
       [=](auto& b) { put32(b, test::get32(b, section_field(b, 1, 24)) + 4, ix.count); },
       "error: symbol index 19 of a relocation in section \".text\" is out of range in \"t.cof\"\n"},
      {"line symbol index far out", true, none,
       [](auto& b) { put32(b, test::get32(b, section_field(b, 1, 28)) + 16, 0xFFFFFFFF); },
       "error: symbol index 4294967295 of a line number in section \".text\" is out of range in \"t.cof\"\n"},
      {"section number above the count", true, none,
       [=](auto& b) { put16(b, test::symbol_offset(b, ix.counter) + 12, 5); },
       "error: section number 5 of symbol \"counter\" is out of range in \"t.cof\"\n"},
      {"auxiliary count past the table", true, none,
       [=](auto& b) { b[test::symbol_offset(b, ix.external) + 19] = 1; },
       "error: auxiliary entries of symbol 18 run past the end of the symbol table in \"t.cof\"\n"},
      {"auxiliary count 255 in the old format", false, none,
       [=](auto& b) { b[test::symbol_offset(b, ix.main) + 17] = 255; },
       "error: auxiliary entries of symbol 4 run past the end of the symbol table in \"t.cof\"\n"},
      {"name offset past the end", true, none,
       [=](auto& b) { put32(b, test::symbol_offset(b, ix.long_data) + 4, 0x100000); },
       "error: string table offset 0x100000 is past the end of \"t.cof\"\n"},
      {"file name offset past the end", true, none,
       [=](auto& b) { put32(b, test::symbol_offset(b, ix.file + 1), 0xFFFFFFFF); },
       "error: string table offset 0xffffffff is past the end of \"t.cof\"\n"},
      {"name offset without a string table", true, none,
       [](auto& b) {
         // The unsigned symbol position 0xFFFFFF00 plus the 4-byte length field would lie past the
         // file, so there is no string table. The first long name, at offset 0x4, then cannot be
         // read.
         put32(b, 8, 0xFFFFFF00);  // no symbols, and the string table would start past the end
         put32(b, 12, 0);
         put16(b, section_field(b, 1, 32), 0);  // .text's entries would need symbols
         put16(b, section_field(b, 1, 34), 0);
       },
       "error: string table offset 0x4 is past the end of \"t.cof\"\n"},
      {"string without its NUL", true, none, [](auto& b) { b.pop_back(); },
       "error: string at string table offset 0x3b has no terminating NUL in \"t.cof\"\n"},
      {"sections sharing raw data", true, none,
       [](auto& b) {
         // Sections 2 to 4 all claim bytes from offset 1 to the end, which covers .text's raw
         // data. The report names initialised_data, the first section whose bytes were already
         // claimed.
         for (int s = 2; s <= 4; ++s) {  // all point at the whole file
           put32(b, section_field(b, s, 16), static_cast<uint32_t>(b.size() - 1));
           put32(b, section_field(b, s, 20), 1);
         }
       },
       "error: raw data of section \"initialised_data\" overlaps other sections' in \"t.cof\"\n"},
  };
  // The options are applied before writing and the damage after, on a fresh sample each time, so
  // the cases do not affect each other.
  for (const malformed_case& c : cases) {
    SCOPED_TRACE(c.name);
    coff_write_options options;
    c.options(options);
    std::vector<uint8_t> bytes = sample_builder(c.new_format).bytes(options);
    c.damage(bytes);
    const auto r = read_bytes(bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.object, nullptr);
    EXPECT_EQ(r.out, c.expected);
  }
}

// The builder gives section 1 all 20 line entries. Sections 2 to 6 are then pointed at the same
// entries with the same count.
TEST(CoffReader, SectionsSharingLineNumbersAreRefused) {
  // Every section claims the same line-number entries: together they would
  // hold more entries than the file has room for.
  coff_builder b;
  const uint32_t file = b.add_file_symbol("a.c");
  for (int s = 1; s <= 6; ++s) {
    b.add_bss_section("s" + std::to_string(s), 0, 0);
  }
  for (int l = 0; l < 20; ++l) {
    b.add_line(1, file, static_cast<uint16_t>(l), 0);
  }
  std::vector<uint8_t> bytes = b.bytes();
  const size_t first = test::section_header_offset(bytes, 1);
  for (int s = 2; s <= 6; ++s) {
    const size_t header = test::section_header_offset(bytes, s);
    put32(bytes, header + 28, test::get32(bytes, first + 28));
    put16(bytes, header + 34, 20);
  }
  const auto r = read_bytes(bytes);
  EXPECT_EQ(r.status, 1);
  // s1 claims the entries first, so the report names s2, the first section to reuse them.
  EXPECT_EQ(r.out, "error: line numbers of section \"s2\" overlap other sections' in \"t.cof\"\n");
}

TEST(CoffReader, SectionContentsMaySpanAtMost1024AddressBlocks) {
  // Each section with contents has an image of its own, 128 KiB per block of
  // 64K addresses it touches. Sections spanning more than 1024 blocks are
  // refused before any image is filled: 1025 one-byte sections in blocks of
  // their own, or 513 two-byte sections that each straddle two blocks.
  struct span_case {
    uint32_t sections;
    uint32_t address;
    uint32_t size;
  };
  // 1025 sections at addresses s << 16 touch 1025 blocks. 513 sections at 0xFFFF + (s << 16) with
  // two bytes each cross a block edge, touching 2 * 513 = 1026 blocks; 512 such sections would
  // touch exactly 1024.
  for (const span_case c : {span_case{1025, 0, 1}, span_case{513, 0xFFFF, 2}}) {
    SCOPED_TRACE(c.sections);
    coff_builder b;
    for (uint32_t s = 0; s < c.sections; ++s) {
      coff_section_def def;
      def.name = "s";
      def.flags = coff::SECTION_DATA;
      // Data section addresses are taken as read, so s << 16 puts each section in block s.
      def.address = c.address + (s << 16);
      def.size = c.size;
      def.has_raw_data = true;
      b.add_section(def);
    }
    std::vector<uint8_t> bytes = b.bytes();
    // All sections share the first one's bytes, so the file stays small.
    const uint32_t raw = test::get32(bytes, test::section_header_offset(bytes, 1) + 20);
    // The sections now overlap, yet only the span error is expected, so the span check reports
    // before any overlap check could.
    for (uint32_t s = 2; s <= c.sections; ++s) {
      put32(bytes, test::section_header_offset(bytes, static_cast<int>(s)) + 20, raw);
    }
    const auto r = read_bytes(bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error: section contents of \"t.cof\" span more than 1024 blocks of 64K addresses\n");
  }
}

// The old format is used here, so the file path covers the variant that the in-memory sample tests
// check less often.
TEST(CoffReader, ReadsAnObjectFromAFile) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "m16_coff_reader_test.cof";
  write_file_bytes(path.string(), sample_builder(false).bytes());
  const auto object = read_object_file(path.string());
  // The file is removed before the checks, so a failing expectation cannot leave it behind.
  std::filesystem::remove(path);
  EXPECT_EQ(object->file_name, path.string());
  EXPECT_EQ(object->magic, 0x1234);
  EXPECT_STREQ(object->first_section->name, ".text");
}

// The trap must be live before the call, because the library exits on a file it cannot open. The
// system's text goes to stderr, prefixed with the path.
TEST(CoffReader, MissingFileGivesTheSystemMessageAndStatusOne) {
  scoped_exit_trap trap;
  testing::internal::CaptureStderr();
  int status = 0;
  try {
    read_object_file("/nonexistent-dir/missing.cof");
  } catch (const library_exit_error& e) {
    status = e.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "/nonexistent-dir/missing.cof: No such file or directory\n");
  EXPECT_EQ(status, 1);
}

/// read_object_file on a path, with its exit turned into a status.
struct file_outcome {
  // Stays 0 when read_object_file returns without exiting.
  int status = 0;
  std::string out;
  std::string err;
};

// The trap is set up before both captures. The exception is caught inside, so both captured
// streams are always collected. The object read, if any, is discarded.
file_outcome read_file(const std::string& path) {
  scoped_exit_trap trap;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  file_outcome outcome;
  try {
    read_object_file(path);
  } catch (const library_exit_error& e) {
    outcome.status = e.status;
  }
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

// Each test gets its own temporary directory named after the test. It is removed before use, so
// files left by an earlier run do not count, and removed again in TearDown.
class ObjectFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("m16_coff_reader_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

// A directory, and on POSIX systems a link named like an object that points at a device, are
// refused with an error on stdout. Nothing goes to stderr, so no open or read error occurs first.
TEST_F(ObjectFiles, WhatIsNoRegularFileIsRefusedBeforeItIsRead) {
  std::vector<std::string> paths = {dir_.string()};
#ifndef _WIN32
  // A device, reached through a link with an object's name.
  std::filesystem::create_symlink("/dev/null", dir_ / "null.cof");
  paths.push_back((dir_ / "null.cof").string());
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const file_outcome r = read_file(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error: \"" + path + "\" is not a regular file\n");
    EXPECT_EQ(r.err, "");
  }
}

// Only the 20-byte file header is written; resize_file then extends the file to one byte over the
// limit without the test writing that much data.
TEST_F(ObjectFiles, TheHeaderIsCheckedFirstAndAFileFarLargerThanAnyObjectIsRefused) {
  struct size_case {
    const char* name;
    uint64_t size;
    bool object_magic;
    const char* message;
  };
  const size_case cases[] = {
      // Sparse files, beyond the limit: the header decides first.
      {"huge.cof", MAX_OBJECT_FILE_SIZE + 1, false, "invalid magic number in \"%s\""},
      {"large.cof", MAX_OBJECT_FILE_SIZE + 1, true, "\"%s\" is larger than 64 MiB, far beyond any object file"},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / c.name).string();
    std::vector<uint8_t> head = sample_builder(true).bytes();
    head.resize(coff::FILE_HEADER_SIZE);
    if (!c.object_magic) {
      // Changing the first byte of the magic is enough to make the number invalid.
      head[0] = 0x35;
    }
    write_file_bytes(path, head);
    std::filesystem::resize_file(path, c.size);
    char expected[512];
    // The message holds one %s for the path, so a 512-byte buffer only fails for very long
    // temporary paths.
    std::snprintf(expected, sizeof expected, c.message, path.c_str());
    const file_outcome r = read_file(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error: " + std::string(expected) + "\n");
  }
}

}  // namespace
}  // namespace m16
