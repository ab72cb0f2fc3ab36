// C types as the object's symbols encode them, for the assembler that writes
// them and the debugger that reads them: the sizes and byte order the object
// does not state (one place, with the target compiler's defaults), the levels
// of a derived type, and the syntax of a C type name ("unsigned char",
// "struct lap *", "int [2][3]", "unsigned char (*)[4]").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objlib/coff_format.h"

namespace m16 {
struct coff_object;
struct coff_symbol;
}  // namespace m16

namespace m16::coff {

/// Sizes in bytes and the byte order of the target's C types. The object
/// gives base type codes (TYPE_INT, ...) but not their widths; these are the
/// settings that fill them in. The defaults are the morvak16 compiler's: a
/// 16-bit int, a 32-bit long, 2-byte data pointers (data addresses reach past
/// 0xFF on chips with several banks), low byte first.
struct type_layout {
  uint32_t short_size = 2;
  uint32_t int_size = 2;
  uint32_t long_size = 4;
  uint32_t float_size = 4;
  uint32_t double_size = 4;
  uint32_t pointer_size = 2;
  /// Plain char (TYPE_CHAR) holds signed values; unsigned char has a code of its own.
  bool plain_char_signed = true;
  /// Multi-byte values are stored low byte first.
  bool little_endian = true;
};

/// Size of a scalar base type (char, short, int, long, float, double and
/// their unsigned forms) under a layout; 0 for every other code.
uint32_t scalar_size(uint32_t base, const type_layout& layout);

/// Whether a scalar base type holds signed values.
bool scalar_signed(uint32_t base, const type_layout& layout);

/// Most levels a derived type holds: 27 bits in the new format (9 levels),
/// 12 in the old one (4 levels).
uint32_t max_derived_levels(bool new_format);

/// The levels of a derived type, the symbol's own (outermost) first; a level
/// is DERIVED_POINTER, DERIVED_FUNCTION, DERIVED_ARRAY or another 3-bit code.
/// Bits above the format's width (the old format's sign extension) are ignored.
std::vector<uint32_t> split_derived(int32_t derived_type, bool new_format);

/// The derived type of levels given outermost first.
int32_t join_derived(const std::vector<uint32_t>& levels);

/// One level of a type name, outermost first.
struct type_level {
  int32_t kind = DERIVED_POINTER;  ///< DERIVED_POINTER, DERIVED_FUNCTION or DERIVED_ARRAY
  uint32_t count = 0;  ///< arrays: the number of elements
};

/// A C type name as a cast or a declaration without its declared name writes it.
struct type_name {
  uint32_t base = TYPE_NULL;  ///< TYPE_* code
  std::string tag;  ///< struct, union and enum: the tag's name
  std::vector<type_level> levels;  ///< outermost first: "int *[3]" is array(3), pointer
};

/// Most levels and nested parentheses a type name may have.
constexpr size_t MAX_TYPE_NAME_LEVELS = 16;
/// Largest array dimension (the object stores 16 bits).
constexpr uint32_t MAX_ARRAY_DIMENSION = 0xFFFF;

/// Whether text at pos begins with a type name: a base type keyword or
/// struct, union or enum, as a whole word.
bool starts_type_name(std::string_view text, size_t pos);

/// Parses a type name that starts at text[pos]: the base type ("unsigned
/// long", "struct lap"), then pointers, parentheses, array dimensions (decimal
/// or 0x numbers) and "()" or "(void)" for functions. On success pos is
/// behind the name (and the blanks after it); on failure error says what is
/// wrong and pos is where.
bool parse_type_name(std::string_view text, size_t& pos, type_name& out, std::string& error);

/// The C spelling of a symbol's type, as the object encodes it
/// ("unsigned char [4]", "struct lap *", "void ()"): struct, union and enum
/// by the name of the tag their auxiliary entry points to ("struct ?" when it
/// points to none), array dimensions from that entry. A tag's own type is
/// its name ("struct lap"). Empty for a symbol without a type.
std::string symbol_type_text(const coff_object& object, const coff_symbol& symbol);

}  // namespace m16::coff
