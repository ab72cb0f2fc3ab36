// Helpers for the tests of the COFF reader and writer: a sample object that
// uses every feature of the format, in-process reading with the library's exit
// trapped, and byte patches for malformed files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objlib/coff_reader.h"
#include "objlib/coff_writer.h"
#include "objlib/exit_trap.h"

namespace m16::test {

/// What reading some bytes gave: the object, or the exit status; and the
/// reports printed on standard output.
struct read_outcome {
  std::unique_ptr<coff_object> object;
  int status = 0;
  std::string out;
};

inline read_outcome read_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "t.cof") {
  scoped_exit_trap trap;
  read_outcome outcome;
  testing::internal::CaptureStdout();
  try {
    outcome.object = read_object_bytes(name, bytes.data(), bytes.size());
  } catch (const library_exit_error& e) {
    outcome.status = e.status;
  }
  outcome.out = testing::internal::GetCapturedStdout();
  return outcome;
}

inline void put16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

inline void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  put16(bytes, offset, value & 0xFFFF);
  put16(bytes, offset + 2, value >> 16);
}

inline uint32_t get32(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes.at(offset) | (bytes.at(offset + 1) << 8) | (bytes.at(offset + 2) << 16) |
         (static_cast<uint32_t>(bytes.at(offset + 3)) << 24);
}

/// Indexes of the sample object's symbols.
struct sample_indexes {
  uint32_t file = 0;  // ".file" + 1 aux
  uint32_t text_section = 2;  // ".text" + 1 aux (kind 2)
  uint32_t main = 4;  // function + 2 aux (kinds 5 and 12)
  uint32_t begin_function = 7;  // ".bf" + 1 aux (kind 8)
  uint32_t end_function = 9;  // ".ef" + 1 aux (kind 7)
  uint32_t counter = 11;
  uint32_t long_data = 12;  // name longer than 8 characters
  uint32_t direct = 13;  // ".direct" + 1 aux (kind 10)
  uint32_t ident = 15;  // ".ident" + 1 aux (kind 11)
  uint32_t absolute = 17;
  uint32_t external = 18;  // undefined
  uint32_t count = 19;
};

/// Sections: 1 ".text" code at word 0x0100 (4 words, a relocation, three
/// lines); 2 "initialised_data" data at 0x40 (3 bytes); 3 ".bss" at 0x20,
/// 2 bytes, no contents; 4 "empty" with contents of size 0.
inline coff_builder sample_builder(bool new_format) {
  coff_builder b(new_format);
  b.set_processor(find_processor_by_name("qz5r480"));
  b.set_time_stamp(0x12345678);
  b.set_flags(0x0007);
  const uint16_t words[] = {0x9801, 0x0B20, 0x0008, 0xC100};
  const int text = b.add_code_section(".text", 0x0100, words);
  const int data = b.add_data_section("initialised_data", 0x40, {0x11, 0x22, 0x33});
  const int bss = b.add_bss_section(".bss", 0x20, 2);
  coff_section_def empty;
  empty.name = "empty";
  empty.flags = coff::SECTION_DATA;
  empty.address = 0x50;
  empty.has_raw_data = true;
  b.add_section(empty);

  const sample_indexes ix;
  EXPECT_EQ(b.add_file_symbol("src/main.c"), ix.file);
  b.add_line(text, ix.file, 10, 0x0100);
  b.add_line(text, ix.file, 11, 0x0101);
  b.add_line(text, ix.file, 12, 0x0103);
  b.add_relocation(text, coff_reloc_def{2, ix.counter, 0x1234, 7});
  EXPECT_EQ(b.add_section_symbol(text), ix.text_section);
  EXPECT_EQ(b.add_symbol({"main", 0x0100, static_cast<int16_t>(text), 0, coff::DERIVED_FUNCTION, coff::CLASS_EXTERNAL,
                          {coff_aux_def::raw({1, 2, 3, 4}), coff_aux_def::reference(ix.counter, 0x55)}}),
            ix.main);
  EXPECT_EQ(b.add_symbol({".bf", 0x0100, static_cast<int16_t>(text), 0, 0, coff::CLASS_FUNCTION,
                          {coff_aux_def::raw({9})}}),
            ix.begin_function);
  EXPECT_EQ(b.add_symbol({".ef", 0x0103, static_cast<int16_t>(text), 0, 0, coff::CLASS_FUNCTION,
                          {coff_aux_def::raw({8})}}),
            ix.end_function);
  EXPECT_EQ(b.add_symbol({"counter", 0x20, static_cast<int16_t>(bss), 12, 0, coff::CLASS_EXTERNAL, {}}), ix.counter);
  EXPECT_EQ(b.add_symbol({"a_long_data_symbol", 0x41, static_cast<int16_t>(data), 12, 0, coff::CLASS_STATIC, {}}),
            ix.long_data);
  EXPECT_EQ(b.add_symbol({".direct", 0, coff::SECTION_DEBUG, 0, 0, 0, {coff_aux_def::direct(3, "list on")}}),
            ix.direct);
  EXPECT_EQ(b.add_symbol({".ident", 0, coff::SECTION_DEBUG, 0, 0, 0, {coff_aux_def::ident("cc 1.0")}}), ix.ident);
  EXPECT_EQ(b.add_symbol({"abs", 0x7F, coff::SECTION_ABSOLUTE, 0, 0, coff::CLASS_EXTERNAL, {}}), ix.absolute);
  EXPECT_EQ(b.add_symbol({"ext", 0, coff::SECTION_UNDEFINED, 0, 0, coff::CLASS_EXTERNAL, {}}), ix.external);
  EXPECT_EQ(b.next_symbol_index(), ix.count);
  return b;
}

/// File offsets of the builder's layout, for patches.
inline size_t section_table_offset(const std::vector<uint8_t>& bytes) {
  return 20 + (bytes.at(16) | (bytes.at(17) << 8));
}
inline size_t section_header_offset(const std::vector<uint8_t>& bytes, int number) {
  return section_table_offset(bytes) + 40 * static_cast<size_t>(number - 1);
}
inline size_t symbol_offset(const std::vector<uint8_t>& bytes, uint32_t index) {
  const size_t entry = bytes.at(0) == 0x40 ? 20 : 18;
  return get32(bytes, 8) + entry * index;
}

}  // namespace m16::test
