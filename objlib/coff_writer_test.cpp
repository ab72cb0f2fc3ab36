/*
 * Checks the writer against the reader in both format variants: writing a read object must
 * reproduce the original bytes, unusual field values must survive a round trip, and set fields
 * must appear at fixed byte offsets. The helpers sample_builder, read_bytes (a status, a message
 * and an object) and get32 (a 32-bit field read at a byte offset) come from the shared test
 * support. The last test runs cases on a fresh builder; each must throw std::invalid_argument,
 * some when an item is added and others only when bytes() is called.
 */
#include "objlib/coff_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "objlib/coff_test_support.h"

namespace m16 {
namespace {

using test::get32;
using test::read_bytes;
using test::sample_builder;

TEST(CoffWriter, WritingAReadObjectGivesTheSameFileInBothVariants) {
  for (const bool new_format : {true, false}) {
    SCOPED_TRACE(new_format ? "new format" : "old format");
    const std::vector<uint8_t> original = sample_builder(new_format).bytes();
    const auto first = read_bytes(original);
    ASSERT_EQ(first.status, 0) << first.out;
    const std::vector<uint8_t> written = write_object_bytes(*first.object);
    EXPECT_EQ(written, original) << "every field of the object is written back where it came from";
    const auto second = read_bytes(written);
    ASSERT_EQ(second.status, 0) << second.out;
    // A second round trip must give the same bytes again, so writing is a fixed point.
    EXPECT_EQ(write_object_bytes(*second.object), written);
  }
}

TEST(CoffWriter, RoundTripKeepsUnusualContents) {
  for (const bool new_format : {true, false}) {
    SCOPED_TRACE(new_format ? "new format" : "old format");
    coff_builder b(new_format);
    // 0x7FF is a word address; the reader doubles it, which is why the line entry below reads back
    // as 0xFFE.
    const int code = b.add_code_section("c", 0x7FF, std::vector<uint16_t>{0xFFFF});
    coff_section_def program_data;
    program_data.name = "exactly8";
    program_data.flags = coff::SECTION_PROGRAM_DATA;
    program_data.address = 0x10;
    program_data.size = 4;
    program_data.has_raw_data = true;
    // With size 4 and two data bytes, bytes() pads the section with two zeros.
    program_data.data = {1, 2};  // the rest is written as zeros
    b.add_section(program_data);
    // The entry is exactly one entry long in each format, so it is written with no cut and no
    // padding.
    std::vector<uint8_t> full_entry(new_format ? 20 : 18, 0xAB);
    // An empty name goes through the string table, and section -3, base type 0x1F and derived type
    // -1 test the extremes of each field.
    b.add_symbol({"", 0xFFFFFFFF, -3, 0x1F, -1, 0xFF, {}});  // an empty name
    // "ninechars" has nine characters and so goes to the string table. For this symbol the first
    // entry must be raw, and reference entries are accepted at later positions.
    const uint32_t f = b.add_symbol({"ninechars", 0, static_cast<int16_t>(code), 1, coff::DERIVED_FUNCTION | 8,
                                     coff::CLASS_EXTERNAL,
                                     {coff_aux_def::raw(full_entry), coff_aux_def::reference(coff::NO_SYMBOL, 7),
                                      coff_aux_def::reference(0, 0xFFFFFFFF)}});
    // f + 1 is the first auxiliary slot of "ninechars"; the reader resolves it to symbol_at(f +
    // 1).
    b.add_relocation(code, {2, f + 1, 0xFFFF, 0xFFFF});  // a relocation against an auxiliary slot
    b.add_line(code, f, 0xFFFF, 0x7FF);
    b.set_flags(0xFFFF);
    // A fixed stamp and flags make the bytes independent of the time the test runs.
    b.set_time_stamp(0);
    const std::vector<uint8_t> original = b.bytes();
    const auto r = read_bytes(original);
    ASSERT_EQ(r.status, 0) << r.out;
    const coff_object& o = *r.object;
    // With neither a processor row nor a processor type, no optional header is written, so the
    // object has no processor.
    EXPECT_EQ(o.processor, nullptr);
    EXPECT_STREQ(o.symbol_at(0)->name, "");
    EXPECT_EQ(o.symbol_at(0)->derived_type, -1);
    EXPECT_STREQ(o.section_at(2)->name, "exactly8");
    EXPECT_EQ(o.section_at(2)->address, 0x20u) << "data in program memory has byte addresses too";
    EXPECT_EQ(o.section_at(1)->first_relocation->symbol, o.symbol_at(f + 1));
    EXPECT_EQ(o.section_at(1)->first_line->address, 0xFFEu);
    EXPECT_EQ(o.symbol_at(f)->aux->bytes[full_entry.size() - 1], 0xAB);
    EXPECT_EQ(write_object_bytes(o), original);
  }
}

TEST(CoffWriter, NamesOfUpToEightCharactersStayInTheEntry) {
  coff_builder b;
  b.add_bss_section("12345678", 0, 0);
  b.add_bss_section("123456789", 0, 0);
  const std::vector<uint8_t> bytes = b.bytes();
  // No processor means no optional header, so the first section header starts right after the
  // 20-byte file header.
  EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 28), "12345678");
  // The second 40-byte header starts at 60; its name field is four zero bytes, then the
  // string-table offset at 64.
  EXPECT_EQ(get32(bytes, 60), 0u);
  const uint32_t offset = get32(bytes, 64);
  EXPECT_EQ(offset, 4u) << "the string table starts with its length";
  const size_t table = get32(bytes, 8);  // no symbols: the table follows the section data
  // Length 14 = 4 for the length field plus "123456789" and its NUL.
  EXPECT_EQ(get32(bytes, table), 14u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[table + offset])), "123456789");
}

TEST(CoffWriter, OptionalHeaderCarriesTheGivenValues) {
  for (const bool new_format : {true, false}) {
    SCOPED_TRACE(new_format ? "new format" : "old format");
    coff_builder b(new_format);
    b.set_processor(find_processor_by_name("qz5r482"));
    coff_write_options options;
    options.assembler_version = 1;
    std::vector<uint8_t> bytes = b.bytes(options);
    // 20 header bytes plus the 2-byte magic, plus 4 version bytes (new) or 2 (old), give the
    // processor field's offset of 26 or 24.
    const size_t fields = new_format ? 26 : 24;
    // Byte 16 is the low byte of the optional header's size.
    EXPECT_EQ(bytes[16], new_format ? 18 : 16);
    EXPECT_EQ(get32(bytes, fields), 0x5482u) << "the row's type code";
    // Neither width is given, so the ROM width comes from the processor's class and the RAM width
    // from its default of 8.
    EXPECT_EQ(get32(bytes, fields + 4), 14u);
    EXPECT_EQ(get32(bytes, fields + 8), 8u);

    options.processor_type = 0x5120;
    options.rom_width = 14;
    b.set_processor(nullptr);
    bytes = b.bytes(options);
    EXPECT_EQ(get32(bytes, fields), 0x5120u) << "a given code without a row";
    const auto r = read_bytes(bytes);
    ASSERT_EQ(r.status, 0) << r.out;
    // The reader maps the bare code back to a processor row.
    EXPECT_STREQ(processor_name(r.object->processor, 0), "qz5r120");
  }
}

TEST(CoffWriter, BuildGivesTheObjectThatTheBytesRead) {
  const coff_builder b = sample_builder(true);
  const auto object = b.build("made.cof");
  EXPECT_EQ(object->file_name, "made.cof");
  EXPECT_EQ(write_object_bytes(*object), b.bytes());
}

TEST(CoffWriter, BuilderRefusesInconsistentDescriptions) {
  const std::vector<std::pair<const char*, std::function<void(coff_builder&)>>> cases = {
      {"line in a missing section", [](coff_builder& b) { b.add_line(1, 0, 1, 0); }},
      {"relocation in section 0", [](coff_builder& b) { b.add_relocation(0, {}); }},
      {"section symbol of a missing section", [](coff_builder& b) { b.add_section_symbol(3); }},
      {"relocation symbol out of range",
       [](coff_builder& b) {
         b.add_bss_section("s", 0, 4);
         b.add_relocation(1, {0, 0, 0, 0});
         // Symbol index 0 is out of range because no symbol exists, and this is caught only in
         // bytes().
         b.bytes();
       }},
      {"relocation beyond the size",
       [](coff_builder& b) {
         b.add_bss_section("s", 0, 4);
         b.add_symbol({"x", 0, 0, 0, 0, 0, {}});
         // Address 5 is past the 4-byte section; 4 itself would be allowed.
         b.add_relocation(1, {5, 0, 0, 0});
         b.bytes();
       }},
      {"line symbol out of range",
       [](coff_builder& b) {
         b.add_bss_section("s", 0, 4);
         b.add_line(1, 0, 1, 0);
         b.bytes();
       }},
      {"symbol in a missing section",
       [](coff_builder& b) {
         b.add_symbol({"x", 0, 1, 0, 0, 0, {}});
         b.bytes();
       }},
      {"more contents than size",
       [](coff_builder& b) {
         coff_section_def s;
         s.name = "s";
         s.size = 1;
         s.has_raw_data = true;
         s.data = {1, 2};
         b.add_section(s);
         b.bytes();
       }},
      {"file entry on a plain symbol",
       [](coff_builder& b) { b.add_symbol({"x", 0, 0, 0, 0, 0, {coff_aux_def::file("a.c")}}); }},
      {"raw entry on a file symbol",
       [](coff_builder& b) { b.add_symbol({".file", 0, 0, 0, 0, coff::CLASS_FILE, {coff_aux_def::raw()}}); }},
      {"reference as a function's first entry",
       [](coff_builder& b) {
         b.add_symbol({"f", 0, 0, 0, coff::DERIVED_FUNCTION, 0, {coff_aux_def::reference(0, 0)}});
       }},
      {"raw entry longer than an entry",
       [](coff_builder& b) { b.add_symbol({"x", 0, 0, 0, 0, 0, {coff_aux_def::raw(std::vector<uint8_t>(21))}}); }},
      {"name with a NUL", [](coff_builder& b) { b.add_bss_section(std::string("a\0b", 3), 0, 0); }},
  };
  for (const auto& [name, action] : cases) {
    SCOPED_TRACE(name);
    coff_builder b;
    EXPECT_THROW(action(b), std::invalid_argument);
  }
}

}  // namespace
}  // namespace m16
