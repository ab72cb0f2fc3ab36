// The directives of C types: what they put in the object (tags, members,
// typed data symbols, a routine's scope) and their errors.
#include "tools/m16as/type_directives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objlib/coff_format.h"
#include "objlib/coff_types.h"
#include "tools/m16as/test_support.h"

namespace m16as {
namespace {

namespace coff = m16::coff;
using testing::assemble_ok;
using testing::error_text;

// One source that uses every directive. The .type of grid comes before its label, and .param k
// names fk before fk is defined, so labels and places are resolved at the end of the source. Each
// .ds fits its type: grid is 2*3*4 = 24 bytes and fl is 6 bytes. fk lands at 0x50 and fs at 0x51.
constexpr const char* kSource =
    "        .struct point\n"
    "        .member x, int\n"
    "        .member y, int\n"
    "        .ends\n"
    "        .enum mode, 1\n"
    "        .member IDLE\n"
    "        .member STOPPED, 7\n"
    "        .member AFTER\n"
    "        .ends\n"
    "        .struct bits\n"
    "        .member a, unsigned char : 3\n"
    "        .member b, unsigned char : 5\n"
    "        .member c, unsigned char : 1\n"
    "        .member d, unsigned int : 12\n"
    "        .member e, unsigned int : 4\n"
    "        .member next, struct bits *\n"
    "        .ends\n"
    "        .union u\n"
    "        .member whole, long\n"
    "        .member half, int\n"
    "        .ends\n"
    "        .data\n"
    "        .org 0x20\n"
    "pt:     .dw 1, 2\n"
    "        .type pt, struct point\n"
    "        .type grid, struct point [2][3]\n"
    "grid:   .ds 24\n"
    "ptr:    .dw pt\n"
    "        .type ptr, unsigned char (*)[4]\n"
    "m:      .db 7\n"
    "        .type m, enum mode\n"
    "fl:     .ds 6\n"
    "        .type fl, struct bits\n"
    "fp:     .dw 0\n"
    "        .type fp, void (*)()\n"
    "        .code\n"
    "        .file \"t.c\"\n"
    "        .func f\n"
    "        .param n, R0, int\n"
    "        .param k, fk, unsigned char\n"
    "        .local t, R2, char\n"
    "        .static s, fs, long\n"
    "        .line 5\n"
    "        NOP\n"
    "        .line 6\n"
    "        CRET\n"
    "        .endfunc\n"
    "        .bss\n"
    "        .org 0x50\n"
    "fk:     .ds 1\n"
    "fs:     .ds 4\n";

// Records a failure naming the symbol when it is absent and then returns null.
const m16::coff_symbol* find(const m16::coff_object& o, const char* name) {
  const m16::coff_symbol* s = m16::find_symbol(&o, name);
  EXPECT_NE(s, nullptr) << name;
  return s;
}

// Reads a little-endian 16-bit field from the symbol's first auxiliary entry: bytes 0x18, 0x00
// give 24.
uint32_t field16(const m16::coff_symbol* s, uint32_t offset) {
  return s->aux->bytes[offset] | uint32_t{s->aux->bytes[offset + 1]} << 8;
}

// Assembles kSource and checks the tags, members, typed labels and the routine's scope in the
// object.
TEST(TypeDirectives, TagsTypedDataAndScopesInTheObject) {
  const auto object = assemble_ok(kSource).build();
  ASSERT_NE(object, nullptr);
  const m16::coff_object& o = *object;

  // Every symbol's type as the debugger spells it.
  const struct {
    const char* name;
    const char* type;
  } types[] = {
      {"pt", "struct point"},     {"grid", "struct point [2][3]"}, {"ptr", "unsigned char (*)[4]"},
      {"m", "enum mode"},         {"fl", "struct bits"},           {"fp", "void (*)()"},
      {"point", "struct point"},  {"next", "struct bits *"},       {"f", "void ()"},
      {"n", "int"},               {"s", "long"},
  };
  // A missing name already failed inside find, so its type is not checked.
  for (const auto& t : types) {
    const m16::coff_symbol* s = find(o, t.name);
    if (s != nullptr) {
      EXPECT_EQ(coff::symbol_type_text(o, *s), t.type) << t.name;
    }
  }

  // A struct point of two 2-byte ints is 4 bytes, so y sits at offset 2 and ".eos" carries the
  // size 4.
  const m16::coff_symbol* point = find(o, "point");
  EXPECT_EQ(point->storage_class, coff::CLASS_STRUCT_TAG);
  EXPECT_EQ(point->section_number, coff::SECTION_DEBUG);
  EXPECT_EQ(field16(point, coff::AUX_SIZE), 4u);
  const m16::coff_symbol* y = find(o, "y");
  EXPECT_EQ(y->storage_class, coff::CLASS_STRUCT_MEMBER);
  EXPECT_EQ(y->value, 2u);
  // ".eos" follows the last member directly.
  const m16::coff_symbol* eos = y->next;
  EXPECT_STREQ(eos->name, ".eos");
  EXPECT_EQ(eos->storage_class, coff::CLASS_END_OF_STRUCT);
  EXPECT_EQ(eos->value, 4u);
  // The tag's entry names the index behind its ".eos".
  EXPECT_EQ(field16(point, coff::AUX_END_INDEX), eos->next->number);

  // Enumerators count up from 0, and an explicit value restarts the count: STOPPED is 7, so AFTER
  // is 8. a (3 bits) and b (5 bits) fill one unsigned char unit, so c opens a new byte at bit 8.
  // d's unsigned int needs its own 2-byte unit at byte 2 (bit 16), and e fills its last 4 bits (12
  // + 4 = 16). next then starts at byte 4, giving a struct of 6 bytes.
  const struct {
    const char* name;
    uint8_t storage_class;
    uint32_t value;
    uint32_t width;
  } members[] = {
      {"IDLE", coff::CLASS_ENUM_MEMBER, 0, 0},  {"STOPPED", coff::CLASS_ENUM_MEMBER, 7, 0},
      {"AFTER", coff::CLASS_ENUM_MEMBER, 8, 0}, {"a", coff::CLASS_BIT_FIELD, 0, 3},
      {"b", coff::CLASS_BIT_FIELD, 3, 5},       {"c", coff::CLASS_BIT_FIELD, 8, 1},  // a new byte
      {"d", coff::CLASS_BIT_FIELD, 16, 12},     {"e", coff::CLASS_BIT_FIELD, 28, 4},
      {"next", coff::CLASS_STRUCT_MEMBER, 4, 0}, {"half", coff::CLASS_UNION_MEMBER, 0, 0},
  };
  for (const auto& m : members) {
    const m16::coff_symbol* s = nullptr;
    // Keeps the last symbol of that name outside the numbered sections, where tag members live.
    for (const m16::coff_symbol* it = o.first_symbol; it != nullptr; it = it->next) {
      if (it->name != nullptr && std::string(it->name) == m.name && it->section_number < 1) s = it;
    }
    ASSERT_NE(s, nullptr) << m.name;
    EXPECT_EQ(s->storage_class, m.storage_class) << m.name;
    EXPECT_EQ(s->value, m.value) << m.name;
    // Only bit fields store a width, in the entry's size field.
    if (m.width != 0) {
      EXPECT_EQ(field16(s, coff::AUX_SIZE), m.width) << m.name;
    }
  }
  const m16::coff_symbol* bits = find(o, "bits");
  EXPECT_EQ(field16(bits, coff::AUX_SIZE), 6u);
  // A union is as large as its largest member, here the long, and enum mode takes the 1 byte its
  // .enum gave.
  EXPECT_EQ(field16(find(o, "u"), coff::AUX_SIZE), 4u);
  EXPECT_EQ(field16(find(o, "mode"), coff::AUX_SIZE), 1u);

  // A typed data label: the tag's index, the size, the dimensions.
  const m16::coff_symbol* grid = nullptr;
  // Takes the last symbol named grid.
  for (const m16::coff_symbol* it = o.first_symbol; it != nullptr; it = it->next) {
    if (it->name != nullptr && std::string(it->name) == "grid") grid = it;
  }
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->type, coff::TYPE_STRUCT);
  // One array level per dimension, each packed 3 bits above the one before.
  EXPECT_EQ(grid->derived_type, coff::DERIVED_ARRAY | coff::DERIVED_ARRAY << 3);
  EXPECT_EQ(field16(grid, coff::AUX_TAG_INDEX), point->number);
  // The size is 2*3*4 = 24, and the dimensions are stored outermost first: 2, then 3.
  EXPECT_EQ(field16(grid, coff::AUX_SIZE), 24u);
  EXPECT_EQ(field16(grid, coff::AUX_DIMENSIONS), 2u);
  EXPECT_EQ(field16(grid, coff::AUX_DIMENSIONS + 2), 3u);

  // The routine, then ".bf", its scope and ".ef".
  const m16::coff_symbol* f = find(o, "f");
  // ".bf" directly follows the routine, and its line is the first .line in the routine, 5.
  const m16::coff_symbol* bf = f->next;
  ASSERT_NE(bf, nullptr);
  EXPECT_STREQ(bf->name, ".bf");
  EXPECT_EQ(bf->storage_class, coff::CLASS_FUNCTION);
  EXPECT_EQ(field16(bf, coff::AUX_LINE), 5u);
  // The scope appears in directive order. A register gives its number as the value, and a data
  // place gives its address: s is at 0x51 because fk takes 1 byte at 0x50.
  const struct {
    const char* name;
    uint8_t storage_class;
    uint32_t value;
    bool data_section;
  } scope[] = {
      {"n", coff::CLASS_REGISTER_PARAMETER, 0, false},
      {"k", coff::CLASS_ARGUMENT, 0x50, true},
      {"t", coff::CLASS_REGISTER, 2, false},
      {"s", coff::CLASS_STATIC, 0x51, true},
  };
  const m16::coff_symbol* s = bf->next;
  for (const auto& c : scope) {
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, c.name);
    EXPECT_EQ(s->storage_class, c.storage_class) << c.name;
    EXPECT_EQ(s->value, c.value) << c.name;
    EXPECT_EQ(s->section_number > 0, c.data_section) << c.name;
    s = s->next;
  }
  // ".ef" is 2, the start plus the routine's two words, NOP and CRET. Its line, 6, is the line of
  // the last word.
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, ".ef");
  EXPECT_EQ(s->value, 2u);
  EXPECT_EQ(field16(s, coff::AUX_LINE), 6u);
  // When ".ef" is the last symbol, the index behind it skips ".ef" and its auxiliary entry, hence
  // number + 2.
  EXPECT_EQ(field16(bf, coff::AUX_END_INDEX), s->next != nullptr ? s->next->number : s->number + 2);
}

// Each error reads line:column: message. For ".type x, int [2" the column is 16, just past "[2",
// because the closing bracket is missing there.
TEST(TypeDirectives, Errors) {
  const struct {
    const char* source;
    const char* errors;
  } cases[] = {
      {".type x, int\n", "1:7: 'x' is not defined\n"},
      {"x: NOP\n.type x, int\n", "2:7: 'x' is no data label: .type describes labels of .data and .bss\n"},
      {".data\nx: .db 1\n.type x, int\n", "3:7: the type of 'x' takes 2 bytes; 1 are placed after the label\n"},
      {".data\nx: .dw 1\n.type x, int\n.type x, char\n", "4:7: 'x' already has a type (line 3)\n"},
      {".type x, integer\n", "1:10: expected a type\n"},
      {".type x, int [2\n", "1:16: expected ']'\n"},
      {".type x, int junk\n", "1:14: unexpected 'junk' after the type\n"},
      {".type x, void\n", "1:10: a void takes no room; give a type with a size\n"},
      {".type x, struct s\n", "1:10: struct s is not defined (define it before this line)\n"},
      {".data\nx: .dw 0\n.type x, struct s *\n", "3:10: struct s is never defined\n"},
      {".type x, void ()\n", "1:10: data cannot be a function; a pointer to one can (void (*)())\n"},
      {".type x, int [300][300]\n", "1:10: the type is larger than data memory\n"},
      {".type x, int [1][1][1][1][1]\n", "1:10: a type has at most 4 array dimensions\n"},
      {".type x, char **********\n", "1:10: the type has more than 9 levels\n"},
      {".type x\n", "1:1: .type takes a label and a type\n"},
      {".type x, int, 3\n", "1:15: .type takes a label and a type\n"},
      {".type 1x, int\n", "1:7: expected a name, not '1x'\n"},
      {".member a, int\n", "1:1: .member belongs between .struct, .union or .enum and .ends\n"},
      {".ends\n", "1:1: .ends without .struct, .union or .enum\n"},
      {".struct s\n.member a, int\n", "1:1: struct s has no .ends\n"},
      {".struct s\n.ends\n", "2:1: struct s has no members\n"},
      {".struct s\n.struct t\n",
       "1:1: struct s has no .ends\n2:1: .struct inside struct s: end that with .ends first\n"},
      {".struct s\n.member a, int\n.member a, char\n.ends\n", "3:9: struct s already has a member 'a'\n"},
      {".struct s\n.member a, struct s\n.ends\n", "2:12: struct s cannot contain itself (a pointer to it can)\n"},
      {".struct s\n.member a, int\n.ends\n.union s\n", "4:8: struct s is already defined on line 1\n"},
      {".union s\n.member a, int\n.ends\n.type x, struct s *\n", "4:10: s is a union, not a struct\n"},
      {".struct s\n.member a, int * : 3\n.ends\n", "2:12: a bit field needs an integer or enum type\n"},
      {".struct s\n.member a, char : 9\n.ends\n", "2:19: bit-field width 0x9 is out of range (0x1 to 0x8)\n"},
      {".struct s\n.member a, char [40000]\n.member b, char [40000]\n.ends\n",
       "3:12: struct s would be larger than 65535 bytes\n"},
      {".enum e, 3\n", "1:10: an enum takes 1, 2 or 4 bytes\n"},
      {".enum e, 1\n.member A, 256\n.ends\n", "2:12: enumerator value 0x100 is out of range (-0x80 to 0xff)\n"},
      {".enum e, 1\n.member A, 255\n.member B\n.ends\n",
       "3:9: the next value 0x100 does not fit in the enum's 1 bytes\n"},
      {".enum e\n.member A\n.ends\n.enum f\n.member A\n.ends\n", "5:9: 'A' is already an enumerator of enum e\n"},
      {".param n, R0, int\n", "1:1: .param belongs between .func and .endfunc\n"},
      {".func f\n.param n, R7, int\n", "2:11: a value of 2 bytes does not fit from R7 up to R7\n"},
      {".func f\n.static n, R1, int\n", "2:12: a static lives in data memory, not in a register\n"},
      {".func f\n.local n, #3, int\n", "2:11: expected a data address or a register\n"},
      {".func f\n.local n, nowhere, int\n", "2:11: undefined symbol 'nowhere'\n"},
      {".func f\n.local n, 0xffff, int\n", "2:11: data address 0xffff is out of range (0x0 to 0xffff)\n"},
      {".func f\n.local n, 1, int\n.param n, 2, int\n", "3:8: 'n' is already in the scope of f\n"},
      {".func f\n.local R1, 1, int\n", "2:8: 'R1' is a register, not a name\n"},
      {".type, int\n", "1:6: unexpected character ','\n"},
  };
  // Compares all the reported errors of a source, in order, as one text.
  for (const auto& c : cases) {
    const assembly result = assemble(c.source, 0);
    EXPECT_EQ(error_text(result), c.errors) << c.source;
  }
}

// A routine without a scope keeps the object it always had: no ".bf", no ".ef".
TEST(TypeDirectives, RoutinesWithoutScopeGetNoBlockSymbols) {
  // ".bf" and ".ef" are the only symbols given CLASS_FUNCTION, so no symbol may carry it.
  const auto object = assemble_ok(".func f\nNOP\n.endfunc\n").build();
  for (const m16::coff_symbol* s = object->first_symbol; s != nullptr; s = s->next) {
    EXPECT_NE(s->storage_class, coff::CLASS_FUNCTION) << s->name;
  }
}

}  // namespace
}  // namespace m16as
