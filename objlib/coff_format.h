// Layout of the morvak16 COFF object file in its two variants (old: magic
// 0x1234, new: magic 0x1240), shared by the reader and the writer. Every
// multi-byte field is little-endian; every file offset counts from the first
// byte of the file.
#pragma once

#include <cstdint>

namespace m16::coff {

constexpr uint16_t MAGIC_OLD = 0x1234;
constexpr uint16_t MAGIC_NEW = 0x1240;
constexpr uint16_t OPTIONAL_MAGIC = 0x5678;

constexpr uint32_t FILE_HEADER_SIZE = 20;
constexpr uint32_t OPTIONAL_HEADER_SIZE_OLD = 16;
constexpr uint32_t OPTIONAL_HEADER_SIZE_NEW = 18;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t RELOCATION_SIZE = 12;
constexpr uint32_t LINE_NUMBER_SIZE = 16;
constexpr uint32_t SYMBOL_SIZE_OLD = 18;
constexpr uint32_t SYMBOL_SIZE_NEW = 20;
/// Largest symbol-table entry; auxiliary entries have the same size.
constexpr uint32_t SYMBOL_SIZE_MAX = SYMBOL_SIZE_NEW;
/// Longest name held in the 8 name bytes of a section or symbol entry.
constexpr uint32_t SHORT_NAME_MAX = 8;

// Section flags the tools act on.
constexpr uint32_t SECTION_CODE = 0x0020;
constexpr uint32_t SECTION_DATA = 0x0040;
constexpr uint32_t SECTION_BSS = 0x0080;
constexpr uint32_t SECTION_PROGRAM_DATA = 0x0100;
/// A section with either bit lives in program memory: its addresses count words
/// in the file and bytes in a coff_object.
constexpr uint32_t SECTION_PROGRAM_MEMORY = SECTION_CODE | SECTION_PROGRAM_DATA;

// Storage classes. Those of blocks, functions, files and sections decide the
// kind of a symbol's auxiliary entries; the others tell variables, members and
// tags apart.
constexpr uint8_t CLASS_NULL = 0;
constexpr uint8_t CLASS_AUTOMATIC = 1;
constexpr uint8_t CLASS_EXTERNAL = 2;
constexpr uint8_t CLASS_STATIC = 3;
constexpr uint8_t CLASS_REGISTER = 4;
constexpr uint8_t CLASS_LABEL = 6;
constexpr uint8_t CLASS_STRUCT_MEMBER = 8;
constexpr uint8_t CLASS_ARGUMENT = 9;
constexpr uint8_t CLASS_STRUCT_TAG = 10;
constexpr uint8_t CLASS_UNION_MEMBER = 11;
constexpr uint8_t CLASS_UNION_TAG = 12;
constexpr uint8_t CLASS_TYPEDEF = 13;
constexpr uint8_t CLASS_ENUM_TAG = 15;
constexpr uint8_t CLASS_ENUM_MEMBER = 16;
constexpr uint8_t CLASS_REGISTER_PARAMETER = 17;
constexpr uint8_t CLASS_BIT_FIELD = 18;
constexpr uint8_t CLASS_BLOCK = 100;  ///< ".bb" / ".eb"
constexpr uint8_t CLASS_FUNCTION = 101;  ///< ".bf" / ".ef"
constexpr uint8_t CLASS_END_OF_STRUCT = 102;  ///< ".eos"
constexpr uint8_t CLASS_FILE = 103;
constexpr uint8_t CLASS_SECTION = 109;

// Base types: the low 5 bits of the type field (4 in the old format).
constexpr uint32_t TYPE_NULL = 0;
constexpr uint32_t TYPE_VOID = 1;
constexpr uint32_t TYPE_CHAR = 2;
constexpr uint32_t TYPE_SHORT = 3;
constexpr uint32_t TYPE_INT = 4;
constexpr uint32_t TYPE_LONG = 5;
constexpr uint32_t TYPE_FLOAT = 6;
constexpr uint32_t TYPE_DOUBLE = 7;
constexpr uint32_t TYPE_STRUCT = 8;
constexpr uint32_t TYPE_UNION = 9;
constexpr uint32_t TYPE_ENUM = 10;
constexpr uint32_t TYPE_ENUM_MEMBER = 11;
constexpr uint32_t TYPE_UNSIGNED_CHAR = 12;
constexpr uint32_t TYPE_UNSIGNED_SHORT = 13;
constexpr uint32_t TYPE_UNSIGNED_INT = 14;
constexpr uint32_t TYPE_UNSIGNED_LONG = 15;

// Derived types: the rest of the type field, shifted down, holds levels of 3
// bits, the symbol's own level lowest ("array of pointers": array in bits 0-2,
// pointer in bits 3-5).
constexpr uint32_t DERIVED_LEVEL_BITS = 3;
constexpr int32_t DERIVED_NONE = 0;
constexpr int32_t DERIVED_POINTER = 1;
/// Derived type (type field shifted down) & 7 of a function.
constexpr int32_t DERIVED_FUNCTION = 2;
constexpr int32_t DERIVED_ARRAY = 3;

// Fields of the auxiliary entry that describes a symbol's type (kinds 0, 5, 7
// and 8), as offsets into the entry's bytes; little-endian like the file.
constexpr uint32_t AUX_TAG_INDEX = 0;  ///< 4 bytes: symbol-table index of the struct, union or enum tag
constexpr uint32_t AUX_LINE = 4;  ///< 2 bytes: ".bf", ".ef": the source line
constexpr uint32_t AUX_FUNCTION_SIZE = 4;  ///< 4 bytes: a function's size in bytes
constexpr uint32_t AUX_SIZE = 6;  ///< 2 bytes: size in bytes (arrays, tags, ".eos"); bit fields: width in bits
constexpr uint32_t AUX_DIMENSIONS = 8;  ///< 2 bytes each: an array's dimensions, outermost first
constexpr uint32_t AUX_MAX_DIMENSIONS = 4;
constexpr uint32_t AUX_END_INDEX = 12;  ///< 4 bytes: tags, ".bf": the index behind the ".eos" or ".ef"

// Section numbers below 1.
constexpr int16_t SECTION_UNDEFINED = 0;
constexpr int16_t SECTION_ABSOLUTE = -1;
constexpr int16_t SECTION_DEBUG = -2;

// Kinds of auxiliary entries.
constexpr uint32_t AUX_RAW = 0;
constexpr uint32_t AUX_FILE = 1;
constexpr uint32_t AUX_SECTION = 2;
constexpr uint32_t AUX_FUNCTION = 5;
constexpr uint32_t AUX_BLOCK_END = 7;
constexpr uint32_t AUX_BLOCK_BEGIN = 8;
constexpr uint32_t AUX_DIRECT = 10;
constexpr uint32_t AUX_IDENT = 11;
constexpr uint32_t AUX_SYMBOL_REFERENCE = 12;

/// Kind-12 symbol index that references no symbol.
constexpr uint32_t NO_SYMBOL = 0xFFFFFFFF;

/// Kind of the auxiliary entry at `position` (0 for the first) of a symbol with
/// this name, derived type and storage class.
uint32_t aux_kind(const char* name, int32_t derived_type, uint8_t storage_class, uint32_t position);

/// True for a kind whose content the reader keeps as the entry's bytes.
constexpr bool aux_kind_is_raw(uint32_t kind) {
  return kind != AUX_FILE && kind != AUX_SECTION && kind != AUX_DIRECT && kind != AUX_IDENT &&
         kind != AUX_SYMBOL_REFERENCE;
}

/// Name of a storage class ("external", "static", "file", ...), or null for a
/// number that has none.
const char* storage_class_name(uint8_t storage_class);

/// Name of a base type ("int", "unsigned char", ...), or null for a number
/// that has none.
const char* base_type_name(uint32_t type);

/// Name of the outermost level of a derived type, its lowest three bits (the
/// level aux_kind looks at): "pointer", "function" or "array"; null for 0 and
/// the other values.
const char* derived_type_name(int32_t derived_type);

}  // namespace m16::coff
