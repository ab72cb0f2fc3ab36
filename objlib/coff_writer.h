// Writes morvak16 COFF object files in either variant, and builds objects from
// scratch (for the assembler, tests and fixtures).
//
// coff_builder holds a plain description of an object: sections with their
// contents and entries, and symbols with their auxiliary entries, referring to
// each other by section number and symbol-table index. It lays the file out
// itself (every file offset, the string table for long names, the auxiliary
// entries by kind) and gives the file's bytes, or the coff_object that reading
// those bytes gives. write_object_bytes describes an existing coff_object with
// a builder and writes it, so that reading the result gives the same object.
//
// Addresses in a builder are as the file holds them: word addresses in
// program-memory sections (flags 0x0020 or 0x0100), byte addresses elsewhere.
// A mistake in a description (an index or number out of range, an auxiliary
// entry whose kind the symbol does not give, a count the format cannot hold)
// throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "objlib/coff_format.h"
#include "objlib/coff_reader.h"
#include "objlib/processor.h"

namespace m16 {

/// How the optional header is filled.
struct coff_write_options {
  /// Processor type code; by default the code of the object's processor row.
  /// With neither, the file gets no optional header.
  std::optional<uint32_t> processor_type;
  /// Assembler version (the old format stores 16 bits and wants 1).
  int32_t assembler_version = 1;
  /// ROM width in bits; by default the processor class's.
  std::optional<int32_t> rom_width;
  int32_t ram_width = 8;
};

/// Content of one auxiliary entry. The reader decides an entry's kind from
/// its symbol (coff::aux_kind); the builder checks that the symbol gives the
/// kind meant here. A raw entry fits any kind whose content is kept as bytes
/// (0, 5, 7, 8).
struct coff_aux_def {
  uint32_t kind = coff::AUX_RAW;
  std::string text;  ///< kind 1: the source file's name; kinds 10 and 11: the text
  uint32_t number = 0;  ///< kind 1
  uint8_t flag = 0;  ///< kind 1
  uint32_t length = 0;  ///< kind 2
  uint16_t relocations = 0;  ///< kind 2
  uint16_t lines = 0;  ///< kind 2
  uint8_t command = 0;  ///< kind 10
  uint32_t symbol = coff::NO_SYMBOL;  ///< kind 12: referenced symbol-table index
  uint32_t value = 0;  ///< kind 12
  std::vector<uint8_t> bytes;  ///< raw kinds: at most the entry size, zero-padded

  static coff_aux_def file(std::string name, uint32_t number = 0, uint8_t flag = 0);
  static coff_aux_def section(uint32_t length, uint16_t relocations, uint16_t lines);
  static coff_aux_def direct(uint8_t command, std::string text);
  static coff_aux_def ident(std::string text);
  static coff_aux_def reference(uint32_t symbol, uint32_t value);
  static coff_aux_def raw(std::vector<uint8_t> bytes = {});
};

struct coff_symbol_def {
  std::string name;
  uint32_t value = 0;
  int16_t section_number = 0;
  uint32_t type = 0;  ///< base type (5 bits new format, 4 bits old)
  int32_t derived_type = 0;
  uint8_t storage_class = 0;
  std::vector<coff_aux_def> aux;
};

struct coff_reloc_def {
  uint32_t address = 0;  ///< offset within the section, at most its size
  uint32_t symbol = 0;  ///< symbol-table index
  uint16_t offset = 0;
  uint16_t type = 0;
};

struct coff_line_def {
  uint32_t symbol = 0;  ///< symbol-table index of the source-file symbol
  uint16_t line = 0;
  uint32_t address = 0;  ///< as the file holds it
};

struct coff_section_def {
  std::string name;
  uint32_t flags = 0;
  uint32_t address = 0;  ///< as the file holds it
  uint32_t size = 0;  ///< in bytes
  bool has_raw_data = false;  ///< the section has contents (a memory image)
  std::vector<uint8_t> data;  ///< with raw data: its bytes; missing ones are written as 0
  std::vector<coff_reloc_def> relocations;
  std::vector<coff_line_def> lines;
};

class coff_builder {
 public:
  /// new_format: magic 0x1240 with 20-byte symbol entries, else 0x1234 with 18.
  explicit coff_builder(bool new_format = true);

  void set_new_format(bool new_format) { new_format_ = new_format; }
  /// The chip the optional header names; null writes no optional header.
  void set_processor(const processor_info* row) { processor_ = row; }
  void set_time_stamp(uint32_t time_stamp) { time_stamp_ = time_stamp; }
  void set_flags(uint16_t flags) { flags_ = flags; }

  /// Adds a section; returns its number (1, 2, ...).
  int add_section(coff_section_def section);
  /// A code section (flags 0x0020) holding words from a word address, low byte first.
  int add_code_section(std::string name, uint32_t word_address, std::span<const uint16_t> words);
  /// An initialised data section (flags 0x0040) holding bytes from a data address.
  int add_data_section(std::string name, uint32_t address, std::vector<uint8_t> bytes);
  /// An uninitialised data section (flags 0x0080): size bytes, no contents.
  int add_bss_section(std::string name, uint32_t address, uint32_t size);

  void add_relocation(int section, coff_reloc_def relocation);
  /// A line entry: file_symbol is the index of a file symbol (add_file_symbol);
  /// address as the file holds it (a word address in program memory).
  void add_line(int section, uint32_t file_symbol, uint16_t line, uint32_t address);

  /// Adds a symbol followed by its auxiliary entries; returns its index. The
  /// next symbol's index is this one plus 1 plus the number of entries.
  uint32_t add_symbol(coff_symbol_def symbol);
  /// A ".file" symbol (storage class 103, debug section) whose auxiliary
  /// entry names the source file.
  uint32_t add_file_symbol(std::string source_name);
  /// A symbol named like the section (storage class 109, value its address),
  /// with a section auxiliary entry giving its size and its entry counts so far.
  uint32_t add_section_symbol(int section);
  /// Index the next symbol will get.
  uint32_t next_symbol_index() const { return next_index_; }

  const std::vector<coff_section_def>& sections() const { return sections_; }
  const std::vector<coff_symbol_def>& symbols() const { return symbols_; }

  /// The file's bytes.
  std::vector<uint8_t> bytes(const coff_write_options& options = {}) const;
  /// The object that reading the bytes gives; name is its file name.
  std::unique_ptr<coff_object> build(const std::string& name = "built.cof") const;

  /// A description of an existing object, ready to be written.
  static coff_builder from_object(const coff_object& object);

 private:
  coff_section_def& section_at(int number);

  bool new_format_;
  const processor_info* processor_ = nullptr;
  uint32_t time_stamp_;
  uint16_t flags_ = 0;
  std::vector<coff_section_def> sections_;
  std::vector<coff_symbol_def> symbols_;
  uint32_t next_index_ = 0;
};

/// The bytes of a file that reads back as object (in the object's variant).
std::vector<uint8_t> write_object_bytes(const coff_object& object, const coff_write_options& options = {});

/// Writes bytes to path; throws std::runtime_error with the path and the
/// system's error text when that fails.
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace m16
