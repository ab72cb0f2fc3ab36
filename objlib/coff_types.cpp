/*
 * Parses C type names into a base code, a tag and outermost-first levels, packs and unpacks the
 * 3-bit levels of a symbol's derived type, and spells a symbol's encoded type back as C text.
 * parse_type_name runs a type_name_parser that works on the caller's pos and error directly:
 * parse_base reads the type words, then parse_abstract reads the declarators. split_derived
 * reverses join_derived for levels that fit the format's width. symbol_type_text splits the
 * derived type, then reads the tag index and array dimensions from the symbol's first raw
 * auxiliary entry.
 */
#include "objlib/coff_types.h"

#include <array>

#include "objlib/coff_reader.h"

namespace m16::coff {

namespace {

// Character tests are plain ASCII comparisons, so results do not depend on the locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

// These are the only words parse_base accepts and starts_type_name recognises; "long double" is
// accepted and becomes TYPE_DOUBLE.
constexpr std::array<std::string_view, 12> TYPE_WORDS = {"void",  "char",   "short",    "int",    "long",   "float",
                                                         "double", "signed", "unsigned", "struct", "union", "enum"};

// Does not skip blanks: returns the identifier starting exactly at pos, or an empty view when pos
// is past the end or not at a letter or underscore; "int*" at 0 gives "int".
std::string_view word_at(std::string_view text, size_t pos) {
  if (pos >= text.size() || !is_ident_start(text[pos])) return {};
  size_t end = pos;
  while (end < text.size() && is_ident_char(text[end])) ++end;
  return text.substr(pos, end - pos);
}

bool is_type_word(std::string_view word) {
  for (const std::string_view w : TYPE_WORDS) {
    if (w == word) return true;
  }
  return false;
}

// Reads a type name left to right; every step returns false after setting
// the error and leaves pos where the fault is.
class type_name_parser {
 public:
  // Holds references to the caller's pos and error, so every advance and message stays visible
  // after parse returns, including on failure.
  type_name_parser(std::string_view text, size_t& pos, std::string& error) : s_(text), pos_(pos), error_(error) {}

  // Levels are collected locally and moved into out only on success, so a failed parse leaves out
  // with its base and tag but no levels.
  bool parse(type_name& out) {
    if (!parse_base(out)) return false;
    std::vector<type_level> levels;
    if (!parse_abstract(levels, 0)) return false;
    // Needed after parse_abstract because its pointers are appended after its own per-round level
    // check.
    if (levels.size() > MAX_TYPE_NAME_LEVELS) return fail("the type has too many levels");
    out.levels = std::move(levels);
    skip_blanks();
    return true;
  }

 private:
  void skip_blanks() {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }
  char peek() {
    skip_blanks();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // The next non-blank character after the current one.
  char peek_second() {
    skip_blanks();
    size_t p = pos_ + 1;
    while (p < s_.size() && is_blank(s_[p])) ++p;
    return p < s_.size() ? s_[p] : '\0';
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Counts each type word; struct, union or enum must be the first word and ends the base at once
  // with its tag. Example: "unsigned long" gives words 2, is_unsigned 1, longs 1, hence
  // TYPE_UNSIGNED_LONG.
  bool parse_base(type_name& out) {
    int is_signed = 0, is_unsigned = 0, shorts = 0, longs = 0, chars = 0, ints = 0, floats = 0, doubles = 0,
        voids = 0, words = 0;
    for (;;) {
      skip_blanks();
      const std::string_view word = word_at(s_, pos_);
      if (!is_type_word(word)) break;
      if (word == "struct" || word == "union" || word == "enum") {
        if (words != 0) return fail("'" + std::string(word) + "' cannot follow other type words");
        pos_ += word.size();
        skip_blanks();
        const std::string_view tag = word_at(s_, pos_);
        // The tag must be an identifier that is not a type word, so "struct int" fails with pos
        // left at "int".
        if (tag.empty() || is_type_word(tag)) return fail("expected the name of the " + std::string(word));
        pos_ += tag.size();
        out.base = word == "struct" ? TYPE_STRUCT : word == "union" ? TYPE_UNION : TYPE_ENUM;
        out.tag = std::string(tag);
        return true;
      }
      pos_ += word.size();
      ++words;
      if (word == "signed") ++is_signed;
      if (word == "unsigned") ++is_unsigned;
      if (word == "short") ++shorts;
      if (word == "long") ++longs;
      if (word == "char") ++chars;
      if (word == "int") ++ints;
      if (word == "float") ++floats;
      if (word == "double") ++doubles;
      if (word == "void") ++voids;
    }
    // Reached when the text does not start with a type word, e.g. "*" or "x"; pos is left after
    // the leading blanks.
    if (words == 0) return fail("expected a type");
    const bool sign = is_signed + is_unsigned > 0;
    // Allows one sign word, one of each other word except long, never short with long or char with
    // a size word, void and float alone, and double only with long; "short int" passes, "char int"
    // and "unsigned double" do not.
    const bool bad = is_signed + is_unsigned > 1 || shorts > 1 || chars > 1 || ints > 1 || floats > 1 ||
                     doubles > 1 || voids > 1 || (shorts != 0 && longs != 0) ||
                     (chars != 0 && shorts + longs + ints != 0) || (voids != 0 && words != 1) ||
                     (floats != 0 && words != 1) || (doubles != 0 && (sign || shorts + chars + ints + floats != 0));
    // Tested before the combination check so "long long" gets its own message.
    if (longs > 1) return fail("long long is not a type of this target");
    if (bad) return fail("invalid combination of type words");
    // The order decides the base: "signed" or "unsigned" alone falls through to int, and "signed
    // char" is TYPE_CHAR since only unsigned picks another code.
    if (voids != 0) {
      out.base = TYPE_VOID;
    } else if (floats != 0) {
      out.base = TYPE_FLOAT;
    } else if (doubles != 0) {
      out.base = TYPE_DOUBLE;  // long double is the same
    } else if (chars != 0) {
      out.base = is_unsigned != 0 ? TYPE_UNSIGNED_CHAR : TYPE_CHAR;
    } else if (shorts != 0) {
      out.base = is_unsigned != 0 ? TYPE_UNSIGNED_SHORT : TYPE_SHORT;
    } else if (longs != 0) {
      out.base = is_unsigned != 0 ? TYPE_UNSIGNED_LONG : TYPE_LONG;
    } else {
      out.base = is_unsigned != 0 ? TYPE_UNSIGNED_INT : TYPE_INT;
    }
    return true;
  }

  // Takes the whole identifier-like run so "3x" fails as one unit; "0x" alone is too short to
  // count as hex and fails on its 'x'. The limit is tested after each digit, so "0x10000" fails on
  // its last digit. Every failure moves pos back to the start of the dimension.
  bool parse_number(uint32_t& value) {
    skip_blanks();
    const size_t start = pos_;
    while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
    const std::string_view text = s_.substr(start, pos_ - start);
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty()) {
      pos_ = start;
      return fail("expected an array dimension");
    }
    uint64_t v = 0;
    for (const char c : digits) {
      int d = -1;
      if (is_digit(c)) d = c - '0';
      if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) {
        pos_ = start;
        return fail("invalid array dimension '" + std::string(text) + "'");
      }
      v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
      if (v > MAX_ARRAY_DIMENSION) {
        pos_ = start;
        return fail("array dimension '" + std::string(text) + "' is too large");
      }
    }
    value = static_cast<uint32_t>(v);
    return true;
  }

  // "()" or "(void)" at pos: a function level.
  bool at_function_suffix() {
    if (peek() != '(') return false;
    size_t p = pos_ + 1;
    while (p < s_.size() && is_blank(s_[p])) ++p;
    if (word_at(s_, p) == "void") {
      p += 4;
      while (p < s_.size() && is_blank(s_[p])) ++p;
    }
    return p < s_.size() && s_[p] == ')';
  }

  // Pointers, then a parenthesised inner declarator, then suffixes. The
  // levels come outermost first: the inner declarator's, the suffixes', then
  // the pointers'.
  bool parse_abstract(std::vector<type_level>& levels, size_t depth) {
    // Bounds the recursion for inputs such as "((((".
    if (depth > MAX_TYPE_NAME_LEVELS) return fail("the type has too many parentheses");
    size_t pointers = 0;
    while (peek() == '*') {
      ++pos_;
      if (++pointers > MAX_TYPE_NAME_LEVELS) return fail("the type has too many levels");
    }
    // Only '*', '(' or '[' after the parenthesis makes it a group; otherwise it is left unread and
    // the type name ends before it.
    if (peek() == '(' && !at_function_suffix()) {
      const char second = peek_second();
      if (second == '*' || second == '(' || second == '[') {
        ++pos_;
        if (!parse_abstract(levels, depth + 1)) return false;
        if (peek() != ')') return fail("expected ')'");
        ++pos_;
      }
    }
    for (;;) {
      // Checked before each suffix, so this function can leave up to one level more than the
      // limit; parse rejects the total.
      if (levels.size() > MAX_TYPE_NAME_LEVELS) return fail("the type has too many levels");
      if (peek() == '[') {
        ++pos_;
        type_level level{DERIVED_ARRAY, 0};
        if (!parse_number(level.count)) return false;
        if (level.count == 0) return fail("an array needs at least one element");
        if (peek() != ']') return fail("expected ']'");
        ++pos_;
        levels.push_back(level);
      } else if (at_function_suffix()) {
        // The nearest ')' is the one at_function_suffix just confirmed, because only blanks and
        // possibly "void" lie between.
        pos_ = s_.find(')', pos_) + 1;
        levels.push_back({DERIVED_FUNCTION, 0});
      } else {
        break;
      }
    }
    // Leading pointers are the innermost levels, so they are appended after the group's and the
    // suffixes' levels.
    for (size_t i = 0; i < pointers; ++i) levels.push_back({DERIVED_POINTER, 0});
    return true;
  }

  std::string_view s_;
  size_t& pos_;
  std::string& error_;
};

const char* tag_word_of(uint32_t base) {
  return base == TYPE_STRUCT ? "struct" : base == TYPE_UNION ? "union" : base == TYPE_ENUM ? "enum" : nullptr;
}

bool is_tag_class(uint8_t c) { return c == CLASS_STRUCT_TAG || c == CLASS_UNION_TAG || c == CLASS_ENUM_TAG; }

}  // namespace

// Char is one byte under every layout; void, struct, union, enum and unknown codes give 0.
uint32_t scalar_size(uint32_t base, const type_layout& layout) {
  switch (base) {
    case TYPE_CHAR:
    case TYPE_UNSIGNED_CHAR:
      return 1;
    case TYPE_SHORT:
    case TYPE_UNSIGNED_SHORT:
      return layout.short_size;
    case TYPE_INT:
    case TYPE_UNSIGNED_INT:
      return layout.int_size;
    case TYPE_LONG:
    case TYPE_UNSIGNED_LONG:
      return layout.long_size;
    case TYPE_FLOAT:
      return layout.float_size;
    case TYPE_DOUBLE:
      return layout.double_size;
    default:
      return 0;
  }
}

// Only plain char depends on the layout; unsigned codes and non-scalars are false.
bool scalar_signed(uint32_t base, const type_layout& layout) {
  switch (base) {
    case TYPE_CHAR:
      return layout.plain_char_signed;
    case TYPE_SHORT:
    case TYPE_INT:
    case TYPE_LONG:
    case TYPE_FLOAT:
    case TYPE_DOUBLE:
      return true;
    default:
      return false;
  }
}

uint32_t max_derived_levels(bool new_format) { return (new_format ? 32 - 5 : 16 - 4) / DERIVED_LEVEL_BITS; }

// Masks to the format's level bits, then takes 3 bits at a time from the low end, stopping when
// the rest is zero. Example: 0x1A gives {2, 3}; in the old format -1 is cut to 0xFFF, giving four
// levels of 7.
std::vector<uint32_t> split_derived(int32_t derived_type, bool new_format) {
  const uint32_t count = max_derived_levels(new_format);
  uint32_t bits = static_cast<uint32_t>(derived_type) & ((uint32_t{1} << (count * DERIVED_LEVEL_BITS)) - 1);
  std::vector<uint32_t> levels;
  while (bits != 0) {
    levels.push_back(bits & 7);
    bits >>= DERIVED_LEVEL_BITS;
  }
  return levels;
}

int32_t join_derived(const std::vector<uint32_t>& levels) {
  uint32_t bits = 0;
  // Builds from the last level so the first ends up in the lowest bits: {2, 3} gives 0x1A. Each
  // level is cut to 3 bits, and no width limit is applied here.
  for (size_t i = levels.size(); i-- > 0;) bits = bits << DERIVED_LEVEL_BITS | (levels[i] & 7);
  return static_cast<int32_t>(bits);
}

bool starts_type_name(std::string_view text, size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return is_type_word(word_at(text, pos));
}

bool parse_type_name(std::string_view text, size_t& pos, type_name& out, std::string& error) {
  out = type_name{};
  return type_name_parser(text, pos, error).parse(out);
}

std::string symbol_type_text(const coff_object& object, const coff_symbol& symbol) {
  const std::vector<uint32_t> levels = split_derived(symbol.derived_type, object.new_format);
  // An enum member or a symbol without a type gives empty text only when it also has no levels.
  if ((symbol.type == TYPE_NULL || symbol.type == TYPE_ENUM_MEMBER) && levels.empty()) return "";
  const coff_aux* aux = symbol.aux;
  while (aux != nullptr && !aux_kind_is_raw(aux->kind)) aux = aux->next;
  // Without a raw aux entry every field reads 0, so dimensions print as [0] and the tag lookup is
  // skipped.
  const auto field16 = [&](uint32_t offset) -> uint32_t {
    return aux != nullptr ? aux->bytes[offset] | uint32_t{aux->bytes[offset + 1]} << 8 : 0;
  };
  std::string base;
  if (is_tag_class(symbol.storage_class) && tag_word_of(symbol.type) != nullptr) {
    base = std::string(tag_word_of(symbol.type)) + " " + (symbol.name != nullptr ? symbol.name : "?");
  } else if (tag_word_of(symbol.type) != nullptr) {
    // The tag index is a 32-bit value stored as two 16-bit halves, low half first.
    const uint32_t index = field16(AUX_TAG_INDEX) | field16(AUX_TAG_INDEX + 2) << 16;
    const coff_symbol* tag = aux != nullptr ? object.symbol_at(index) : nullptr;
    const bool found = tag != nullptr && tag->name != nullptr && is_tag_class(tag->storage_class);
    base = std::string(tag_word_of(symbol.type)) + " " + (found ? tag->name : "?");
  } else {
    // TYPE_NULL with levels is spelled void, e.g. "void ()"; codes without a name print as "type
    // N".
    const char* name = symbol.type == TYPE_NULL ? "void" : base_type_name(symbol.type);
    base = name != nullptr ? name : "type " + std::to_string(symbol.type);
  }
  // Declarators from the outermost level in; arrays take the dimensions in order.
  std::string inner;
  // Counts the array levels seen so far, so each array reads the next 16-bit dimension field.
  uint32_t dimension = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    const uint32_t next = i + 1 < levels.size() ? levels[i + 1] : DERIVED_NONE;
    switch (levels[i]) {
      case DERIVED_POINTER:
        inner = "*" + inner;
        // Parentheses are needed because array and function suffixes bind tighter: pointer then
        // array(4) builds "*", then "(*)", then "(*)[4]".
        if (next == static_cast<uint32_t>(DERIVED_ARRAY) || next == static_cast<uint32_t>(DERIVED_FUNCTION)) {
          inner = "(" + inner + ")";
        }
        break;
      case DERIVED_FUNCTION:
        inner += "()";
        break;
      case DERIVED_ARRAY:
        // Arrays past the entry's dimension fields print "[?]".
        inner += dimension < AUX_MAX_DIMENSIONS ? "[" + std::to_string(field16(AUX_DIMENSIONS + 2 * dimension)) + "]"
                                                : "[?]";
        ++dimension;
        break;
      default:
        // Any other 3-bit code is printed by its number rather than rejected.
        inner += "<level " + std::to_string(levels[i]) + ">";
        break;
    }
  }
  return inner.empty() ? base : base + " " + inner;
}

}  // namespace m16::coff
