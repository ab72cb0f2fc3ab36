#include "objlib/coff_format.h"

namespace m16::coff {

namespace {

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

}  // namespace m16::coff
