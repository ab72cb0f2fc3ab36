// Reads a morvak16 COFF object file (old variant, magic 0x1234, or new variant,
// magic 0x1240) completely into a coff_object: the sections with their contents
// in sparse memory images, their relocation and line-number entries, the symbol
// table with its auxiliary entries, and the processor the file names.
//
// The records are plain data linked by `next`: walk the sections from
// first_section, a section's entries from first_relocation / first_line, and
// the symbols from first_symbol. Every record and text is owned by its
// coff_object and stays valid, at the same address, for the object's lifetime.
//
// A malformed file is reported through report_error ("error: ..." on standard
// output, exit status 1 through library_exit); there is no partial result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objlib/memory_image.h"
#include "objlib/processor.h"

namespace m16 {

struct coff_symbol;

/// The whole contents of a file.
struct file_image {
  std::vector<uint8_t> bytes;
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

struct coff_reloc {
  uint32_t address = 0;  ///< offset within the section
  coff_symbol* symbol = nullptr;  ///< symbol-table slot of the entry's index
  uint16_t offset = 0;
  uint16_t type = 0;
  coff_reloc* next = nullptr;
};

struct coff_linenum {
  coff_symbol* symbol = nullptr;  ///< source-file symbol (slot of the entry's index)
  uint16_t line = 0;
  uint32_t address = 0;  ///< a byte address for program-memory sections
  coff_linenum* next = nullptr;
};

/// One auxiliary entry. Which fields hold the content depends on the kind
/// (coff_format.h: coff::AUX_*); the others stay zero.
struct coff_aux {
  uint32_t kind = 0;
  // kind 1 (file)
  const char* file = nullptr;  ///< the source file's name
  uint32_t number = 0;
  uint8_t flag = 0;
  // kind 2 (section)
  uint32_t length = 0;
  uint16_t relocations = 0;
  uint16_t lines = 0;
  // kind 10 (direct): command and text; kind 11 (ident): text
  uint8_t command = 0;
  const char* text = nullptr;
  // kind 12 (symbol reference)
  coff_symbol* symbol = nullptr;  ///< the referenced symbol, or null for none
  uint32_t value = 0;
  // every other kind (0, 5, 7, 8): the entry's bytes as stored (18 or 20 used)
  std::array<uint8_t, 20> bytes{};
  coff_aux* next = nullptr;
};

struct coff_symbol {
  const char* name = nullptr;  ///< null for the slots of auxiliary entries
  uint32_t value = 0;
  int16_t section_number = 0;  ///< above 0: 1-based number of the symbol's section
  struct coff_section* section = nullptr;  ///< null when section_number < 1
  uint32_t type = 0;  ///< base type (low 5 bits new format, low 4 bits old)
  int32_t derived_type = 0;  ///< the rest of the type field, shifted down
  uint8_t storage_class = 0;
  uint8_t aux_count = 0;
  coff_aux* aux = nullptr;  ///< first auxiliary entry
  uint32_t number = 0;  ///< index in the symbol table
  coff_symbol* next = nullptr;  ///< next symbol; auxiliary slots are skipped
};

struct coff_section {
  const char* name = nullptr;
  coff_symbol* symbol = nullptr;  ///< first symbol of the list with the same name, or null
  uint32_t flags = 0;
  uint32_t address = 0;  ///< start; a byte address for program-memory sections
  uint32_t shadow_address = 0;  ///< same as address
  uint32_t size = 0;  ///< in bytes
  std::unique_ptr<memory_image> image;  ///< present exactly when raw_data_position != 0
  uint16_t relocation_count = 0;
  coff_reloc* first_relocation = nullptr;
  coff_reloc* last_relocation = nullptr;
  uint16_t line_count = 0;
  coff_linenum* first_line = nullptr;
  coff_linenum* last_line = nullptr;
  int number = 0;  ///< 1-based position in the file
  uint32_t raw_data_position = 0;
  uint32_t relocation_position = 0;
  uint32_t line_number_position = 0;
  coff_section* next = nullptr;

  /// Storage of the entry lists (walk them with next).
  std::vector<coff_reloc> relocation_storage;
  std::vector<coff_linenum> line_storage;

  bool in_program_memory() const;
};

struct coff_object {
  coff_object();
  coff_object(const coff_object&) = delete;
  coff_object& operator=(const coff_object&) = delete;

  std::string file_name;
  uint16_t magic = 0;
  uint32_t symbol_entry_size = 0;  ///< 18 old format, 20 new
  bool new_format = false;
  const processor_info* processor = nullptr;  ///< row named by the optional header, or null
  const processor_class* cls = nullptr;  ///< the row's class; morvak16 without a row
  uint32_t time_stamp = 0;
  uint16_t flags = 0;
  int16_t number_of_sections = 0;  ///< as the file header gives it
  coff_section* first_section = nullptr;
  coff_section* last_section = nullptr;
  uint32_t number_of_symbols = 0;  ///< symbol-table entries, auxiliary entries included
  coff_symbol* first_symbol = nullptr;
  coff_symbol* last_symbol = nullptr;
  uint32_t symbol_table_position = 0;

  /// The slot of a symbol-table index (blank for auxiliary slots), or null past the table.
  const coff_symbol* symbol_at(uint32_t index) const;
  /// The section with a 1-based number, or null.
  const coff_section* section_at(int number) const;

  /// Storage the lists link (allocated once, never resized afterwards): one
  /// slot per symbol-table index, the sections in file order, the auxiliary
  /// entries, and the blocks of NUL-terminated texts that names point into.
  std::vector<coff_symbol> symbol_slots;
  std::vector<coff_section> section_storage;
  std::vector<coff_aux> aux_storage;
  std::vector<std::unique_ptr<char[]>> texts;
};

/// Largest object file read. A real object (64K words of program memory, its
/// line entries and symbols) takes a few megabytes at most; a larger file is
/// refused before it is read.
constexpr uint64_t MAX_OBJECT_FILE_SIZE = uint64_t{64} << 20;

/// Reads the whole object file, after checking it: a name that is no regular
/// file (a folder, a device, a pipe), a file whose first bytes are no object's
/// magic number, and a file larger than MAX_OBJECT_FILE_SIZE are reported as
/// errors (report_error, status 1) before the rest is read. When the file
/// cannot be opened or read, reports "PATH: REASON" (report_unreadable: on
/// standard error unless a sink says otherwise) and exits with status 1. Both
/// exits go through library_exit.
file_image read_whole_file(const std::string& path);

/// Reads the object file at path (read_whole_file, then read_object_bytes).
std::unique_ptr<coff_object> read_object_file(const std::string& path);

/// Builds an object from the bytes of a file; name is the file name that the
/// object keeps and that messages show.
std::unique_ptr<coff_object> read_object_bytes(const std::string& name, const uint8_t* data, size_t size);

/// First symbol of the list whose name equals name exactly; null when there is
/// none or object is null.
const coff_symbol* find_symbol(const coff_object* object, const char* name);

/// The source file's name that a file symbol's auxiliary entry gives (as
/// stored, directories included); "" for null or a symbol without one.
const char* line_file_name(const coff_symbol* file_symbol);

/// The size in bytes that a function symbol's auxiliary entry gives (offset
/// 4 of its first entry); 0 for a symbol without one.
uint32_t function_size_bytes(const coff_symbol& symbol);

}  // namespace m16
