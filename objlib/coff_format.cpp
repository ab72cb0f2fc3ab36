/*
 * Turns the numeric storage classes, base types and derived types of COFF symbols into readable
 * names, and decides the kind of each auxiliary entry from the symbol's name, derived type and
 * storage class. A case-insensitive compare lets the name tests match ".DIRECT" as well as
 * ".direct".
 */
#include "objlib/coff_format.h"

#include <iterator>

namespace m16::coff {

namespace {

// Only `text` is folded to lower case, so `lower` must already be lower case; returns at the first
// mismatch or at the terminator both share.
bool equals_ignoring_case(const char* text, const char* lower) {
  for (;; ++text, ++lower) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != *lower) {
      return false;
    }
    if (c == '\0') {
      return true;
    }
  }
}

}  // namespace

// Tests run in this order, so ".direct" and ".ident" win over any class. For a function such as
// the demo's main with two entries, position 0 gives AUX_FUNCTION (5) and position 1 gives
// AUX_SYMBOL_REFERENCE (12).
uint32_t aux_kind(const char* name, int32_t derived_type, uint8_t storage_class, uint32_t position) {
  if (name == nullptr) {
    name = "";
  }
  if (equals_ignoring_case(name, ".direct")) {
    return AUX_DIRECT;
  }
  if (equals_ignoring_case(name, ".ident")) {
    return AUX_IDENT;
  }
  if ((derived_type & 7) == DERIVED_FUNCTION) {
    return position == 0 ? AUX_FUNCTION : AUX_SYMBOL_REFERENCE;
  }
  // An empty name counts as an end, since name[1] is read only after name[0] is known not to be
  // the terminator.
  if (storage_class == CLASS_BLOCK || storage_class == CLASS_FUNCTION) {
    // ".bb"/".bf" begin a block or function, ".eb"/".ef" end one.
    return name[0] != '\0' && name[1] == 'b' ? AUX_BLOCK_BEGIN : AUX_BLOCK_END;
  }
  if (storage_class == CLASS_FILE) {
    return AUX_FILE;
  }
  if (storage_class == CLASS_SECTION) {
    return AUX_SECTION;
  }
  return AUX_RAW;
}

const char* storage_class_name(uint8_t storage_class) {
  static constexpr const char* LOW[] = {
      "null",      "automatic",       "external",         "static",   "register",    "external definition",
      "label",     "undefined label", "struct member",    "argument", "struct tag",  "union member",
      "union tag", "typedef",         "undefined static", "enum tag", "enum member", "register parameter",
      "bit field",
  };
  static constexpr const char* HIGH[] = {"block", "function", "end of struct", "file", "line", "alias", "hidden"};
  if (storage_class < std::size(LOW)) {
    return LOW[storage_class];
  }
  // HIGH is indexed from CLASS_BLOCK: 103 gives HIGH[3], "file".
  if (storage_class >= CLASS_BLOCK && storage_class < CLASS_BLOCK + std::size(HIGH)) {
    return HIGH[storage_class - CLASS_BLOCK];
  }
  if (storage_class == CLASS_SECTION) {
    return "section";
  }
  if (storage_class == 0xFF) {
    return "end of function";
  }
  return nullptr;
}

const char* base_type_name(uint32_t type) {
  static constexpr const char* NAMES[] = {
      "null",   "void",  "char", "short",       "int",           "long",           "float",        "double",
      "struct", "union", "enum", "enum member", "unsigned char", "unsigned short", "unsigned int", "unsigned long",
  };
  return type < std::size(NAMES) ? NAMES[type] : nullptr;
}

const char* derived_type_name(int32_t derived_type) {
  // Only the outermost level counts: 11 (array in bits 0-2, pointer in bits 3-5) gives "array".
  switch (derived_type & 7) {
    case 1:
      return "pointer";
    case DERIVED_FUNCTION:
      return "function";
    case 3:
      return "array";
    default:
      return nullptr;
  }
}

}  // namespace m16::coff
