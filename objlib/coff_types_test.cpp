// Type names as the assembler's directives and the debugger's casts write
// them, the levels of derived types, and the layout's sizes.
#include "objlib/coff_types.h"

#include <gtest/gtest.h>

namespace m16::coff {
namespace {

// Renders derived-type levels in the order the parser stores them, outermost first, so each case
// can state its expected levels as a short string such as "[2]*[16]".
std::string levels_text(const std::vector<type_level>& levels) {
  std::string text;
  for (const type_level& l : levels) {
    // Each level becomes "*" for a pointer or "()" for a function; any other kind is shown as an
    // array with its element count in brackets.
    text += l.kind == DERIVED_POINTER ? "*" : l.kind == DERIVED_FUNCTION ? "()" : "[" + std::to_string(l.count) + "]";
  }
  return text;
}

// Each case names the base type, the tag and the levels, plus the position where parsing stops;
// that position includes trailing blanks, so "char * ) x" stops at 7, on the ')'.
TEST(TypeName, BaseTypesAndDeclarators) {
  const struct {
    const char* text;
    uint32_t base;
    const char* tag;
    const char* levels;  // outermost first
    size_t end;  // where parsing stops
  } cases[] = {
      {"int", TYPE_INT, "", "", 3},
      {"unsigned", TYPE_UNSIGNED_INT, "", "", 8},
      {"signed char", TYPE_CHAR, "", "", 11},
      {"unsigned char", TYPE_UNSIGNED_CHAR, "", "", 13},
      {"short int", TYPE_SHORT, "", "", 9},
      {"unsigned short", TYPE_UNSIGNED_SHORT, "", "", 14},
      {"long", TYPE_LONG, "", "", 4},
      {"unsigned long int", TYPE_UNSIGNED_LONG, "", "", 17},
      {"long unsigned", TYPE_UNSIGNED_LONG, "", "", 13},
      {"float", TYPE_FLOAT, "", "", 5},
      {"long double", TYPE_DOUBLE, "", "", 11},
      {"void *", TYPE_VOID, "", "*", 6},
      {"struct lap", TYPE_STRUCT, "lap", "", 10},
      {"union u *", TYPE_UNION, "u", "*", 9},
      {"enum mode", TYPE_ENUM, "mode", "", 9},
      {"char **", TYPE_CHAR, "", "**", 7},
      {"int [2][3]", TYPE_INT, "", "[2][3]", 10},
      {"int *[3]", TYPE_INT, "", "[3]*", 8},
      {"unsigned char (*)[4]", TYPE_UNSIGNED_CHAR, "", "*[4]", 20},
      {"int (*[2])[0x10]", TYPE_INT, "", "[2]*[16]", 16},
      {"void (*)()", TYPE_VOID, "", "*()", 10},
      {"void (*)(void)", TYPE_VOID, "", "*()", 14},
      {"int)(p)", TYPE_INT, "", "", 3},  // a cast's closing parenthesis ends it
      {"char * ) x", TYPE_CHAR, "", "*", 7},
      {"int : 3", TYPE_INT, "", "", 4},  // the assembler's bit-field width follows
  };
  for (const auto& c : cases) {
    // Parsing starts at offset 0 of each text and moves pos forward, so the end column can be
    // checked afterwards.
    size_t pos = 0;
    type_name t;
    std::string error;
    // A failed parse stops this case at once, because the remaining checks would read a
    // half-filled type_name.
    ASSERT_TRUE(parse_type_name(c.text, pos, t, error)) << c.text << ": " << error;
    EXPECT_EQ(t.base, c.base) << c.text;
    EXPECT_EQ(t.tag, c.tag) << c.text;
    // "int *[3]" gives "[3]*", an array of three pointers, while "unsigned char (*)[4]" gives
    // "*[4]", a pointer to an array: parentheses change which level is outermost.
    EXPECT_EQ(levels_text(t.levels), c.levels) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
}

// Each bad text must make parse_type_name return false with exactly the given message.
TEST(TypeName, Errors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "expected a type"},
      {"point", "expected a type"},
      {"long long", "long long is not a type of this target"},
      {"unsigned float", "invalid combination of type words"},
      {"short char", "invalid combination of type words"},
      {"int int", "invalid combination of type words"},
      {"struct", "expected the name of the struct"},
      {"struct int", "expected the name of the struct"},
      {"unsigned struct s", "'struct' cannot follow other type words"},
      {"int [", "expected an array dimension"},
      {"int [0]", "an array needs at least one element"},
      {"int [65536]", "array dimension '65536' is too large"},
      {"int [99999999999999999999]", "array dimension '99999999999999999999' is too large"},
      {"int [3", "expected ']'"},
      {"int [x]", "invalid array dimension 'x'"},
      {"int [1z]", "invalid array dimension '1z'"},
      {"int (*[2]", "expected ')'"},
      {"int *****************", "the type has too many levels"},
      {"int ((((((((((((((((((*))))))))))))))))))", "the type has too many parentheses"},
      {"int [1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1]", "the type has too many levels"},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    type_name t;
    std::string error;
    // Only the result and the message are checked here; pos and t are not inspected after a
    // failure.
    EXPECT_FALSE(parse_type_name(c.text, pos, t, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The second argument is the offset where the check begins, which lets a caller test the text just
// after a cast's opening parenthesis.
TEST(TypeName, StartsOnlyAtTypeWords) {
  // Blanks before the word are skipped: offset 0 of " unsigned x" is a space.
  EXPECT_TRUE(starts_type_name(" unsigned x", 0));
  EXPECT_TRUE(starts_type_name("(struct s *)p", 1));
  // A type word must be a whole word, so "integer" does not start a type even though it begins
  // with "int".
  EXPECT_FALSE(starts_type_name("integer", 0));
  EXPECT_FALSE(starts_type_name("counter", 0));
  EXPECT_FALSE(starts_type_name("", 0));
}

// Each level takes three bits, with the outermost level in the lowest bits.
TEST(DerivedType, LevelsOutermostFirst) {
  // An array of pointers: array in the lowest three bits.
  EXPECT_EQ(join_derived({DERIVED_ARRAY, DERIVED_POINTER}), 3 | 1 << 3);
  EXPECT_EQ(split_derived(3 | 1 << 3, true), (std::vector<uint32_t>{DERIVED_ARRAY, DERIVED_POINTER}));
  EXPECT_TRUE(split_derived(0, true).empty());
  // The new format holds up to nine levels and the old format four.
  EXPECT_EQ(max_derived_levels(true), 9u);
  EXPECT_EQ(max_derived_levels(false), 4u);
  // The old format's 12 bits, widened with their sign: the extension is no level.
  EXPECT_EQ(split_derived(static_cast<int32_t>(0xFFFFF801), false), (std::vector<uint32_t>{1, 0, 0, 4}));
  // In the new format all bits set yields the full nine levels, not an error.
  EXPECT_EQ(split_derived(-1, true).size(), 9u);
}

// A default-constructed type_layout gives the sizes in bytes that are asserted below, and it is
// little-endian.
TEST(Layout, DefaultSizesAndSignedness) {
  const type_layout layout;
  EXPECT_EQ(scalar_size(TYPE_CHAR, layout), 1u);
  EXPECT_EQ(scalar_size(TYPE_UNSIGNED_SHORT, layout), 2u);
  EXPECT_EQ(scalar_size(TYPE_INT, layout), 2u);
  EXPECT_EQ(scalar_size(TYPE_UNSIGNED_LONG, layout), 4u);
  EXPECT_EQ(scalar_size(TYPE_FLOAT, layout), 4u);
  // Aggregates have no scalar size, so 0 comes back for struct.
  EXPECT_EQ(scalar_size(TYPE_STRUCT, layout), 0u);
  // A base code outside the known types also gives 0 rather than failing.
  EXPECT_EQ(scalar_size(31, layout), 0u);
  EXPECT_TRUE(scalar_signed(TYPE_INT, layout));
  EXPECT_FALSE(scalar_signed(TYPE_UNSIGNED_INT, layout));
  EXPECT_TRUE(layout.little_endian);
  // Changing int_size alone also changes the size of unsigned int.
  type_layout wide;
  wide.int_size = 4;
  EXPECT_EQ(scalar_size(TYPE_UNSIGNED_INT, wide), 4u);
}

}  // namespace
}  // namespace m16::coff
