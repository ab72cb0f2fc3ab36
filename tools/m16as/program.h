// What an assembled source amounts to, before it becomes a COFF object:
// program words, data bytes, line entries and symbols, by address.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objlib/coff_types.h"
#include "objlib/coff_writer.h"
#include "objlib/processor.h"

namespace m16as {

struct data_cell {
  uint8_t value = 0;
  bool initialised = false;  ///< .data contents; false: .bss space
};

struct line_ref {
  uint32_t file = 0;  ///< index into program::files
  uint16_t line = 0;
};

/// A C type as the object's symbols encode it (.type, .member, .param, ...).
struct c_type {
  uint32_t base = m16::coff::TYPE_NULL;  ///< TYPE_* code
  std::string tag;  ///< struct, union and enum: the tag's name (program::tags)
  std::vector<m16::coff::type_level> levels;  ///< outermost first
  uint32_t size = 0;  ///< in bytes
};

struct tag_member {
  std::string name;
  c_type type;  ///< enumerators: none
  int64_t value = 0;  ///< byte offset; bit fields: bit offset; enumerators: the value
  uint32_t bit_width = 0;  ///< bit fields: the width in bits
};

/// A struct, union or enum tag (.struct / .union / .enum ... .ends).
struct program_tag {
  enum class kind_t { struct_tag, union_tag, enum_tag };
  kind_t kind = kind_t::struct_tag;
  std::string name;
  uint32_t size = 0;
  std::vector<tag_member> members;
};

/// A symbol in a routine's scope (.param, .local, .static).
struct scoped_symbol {
  enum class role_t { parameter, local, static_local };
  std::string name;
  role_t role = role_t::local;
  c_type type;
  bool in_register = false;
  int64_t value = 0;  ///< data address, or the register number
};

struct program_symbol {
  enum class kind_t { code, data, absolute };
  std::string name;
  kind_t kind = kind_t::code;
  int64_t value = 0;  ///< word address (code), data address (data), or the constant
  bool global = false;
  bool function = false;  ///< a routine opened with .func
  uint32_t function_words = 0;
  uint32_t data_size = 0;  ///< bytes placed after a data label
  std::optional<c_type> type;  ///< a data label's type (.type)
  std::vector<scoped_symbol> scope;  ///< a routine's parameters, locals and statics
};

struct program {
  const m16::processor_info* processor = nullptr;
  std::map<uint32_t, uint16_t> code;  ///< by word address
  std::map<uint32_t, data_cell> data;  ///< by data address
  std::map<uint32_t, line_ref> lines;  ///< by word address
  std::vector<std::string> files;  ///< source file names of .file, first use first
  std::vector<program_symbol> symbols;  ///< in the order of their definition
  std::vector<program_tag> tags;  ///< in the order of their definition
};

/// Most sections an object holds.
constexpr size_t MAX_SECTIONS = 32767;

/// Where the sections of a program's object start, in the order build_object
/// makes them: whether in program memory, and the start address.
std::vector<std::pair<bool, uint32_t>> section_starts(const program& p);

/// The COFF object of a program (at most MAX_SECTIONS sections). Each run of
/// consecutive addresses becomes a section: initialised data first (".data",
/// ".data1", ...), then code (".text", ...), then uninitialised data (".bss",
/// ...). Data goes before code
/// because the debugger enters data bytes and program words into one table
/// keyed by address, where a later section's entry replaces an earlier one:
/// this way the program words win.
m16::coff_builder build_object(const program& p, uint32_t time_stamp);

}  // namespace m16as
