// The program's typed symbols as the object gives them: every kind of type
// from m16as's directives, members' offsets, enumerators, function scopes and
// lookups, and type information that is malformed.
#include "client/symbols.h"

#include <gtest/gtest.h>

#include "client/evaluator.h"
#include "client/testing/typed_program.h"
#include "client/value_format.h"
#include "objlib/coff_writer.h"

namespace icdclient {
namespace {

namespace coff = m16::coff;
using testing::TypedProgram;

// Looks up each variable of the typed program by name with no scope and checks its type name, size
// in bytes, data address, storage class and source file against one row.
TEST(Symbols, TypesOfEveryKind) {
  TypedProgram program;
  ASSERT_NE(program.object, nullptr);
  // Each row holds a variable's expected type name, size, address and storage; for example "grid"
  // is unsigned char [2][3], 2 × 3 = 6 bytes from 0x5a, so it covers 0x5a to 0x5f, which the scope
  // test's variableHolding(0x5e) relies on.
  const struct {
    const char* name;
    const char* type;
    uint32_t size;
    uint32_t address;
    Storage storage;
  } cases[] = {
      {"i16", "int", 2, 0x40, Storage::Global},
      {"u16", "unsigned int", 2, 0x42, Storage::Global},
      {"l32", "long", 4, 0x44, Storage::Global},
      {"ul32", "unsigned long", 4, 0x48, Storage::Global},
      {"ch", "char", 1, 0x4c, Storage::FileStatic},
      {"uc", "unsigned char", 1, 0x4d, Storage::FileStatic},
      {"sh16", "short", 2, 0x4f, Storage::FileStatic},
      {"f32", "float", 4, 0x51, Storage::FileStatic},
      {"m", "enum mode", 1, 0x55, Storage::FileStatic},
      {"pt", "struct point", 4, 0x56, Storage::Global},
      {"grid", "unsigned char [2][3]", 6, 0x5a, Storage::Global},
      {"pts", "struct point [2]", 8, 0x60, Storage::FileStatic},
      {"p", "struct point *", 2, 0x68, Storage::Global},
      {"cp", "unsigned char *", 2, 0x6a, Storage::FileStatic},
      {"vp", "void *", 2, 0x6c, Storage::FileStatic},
      {"n1", "struct node", 3, 0x6e, Storage::Global},
      {"fl", "struct flags", 4, 0x74, Storage::Global},
      {"w", "union word", 2, 0x78, Storage::Global},
      {"sh", "struct shape", 13, 0x7a, Storage::Global},
      {"fp", "void (*)()", 2, 0x87, Storage::Global},
      {"big", "unsigned char [300]", 300, 0x100, Storage::Global},
      {"tick_times", "unsigned char [2]", 2, 0x8b, Storage::FileStatic},  // untyped labels: bytes
  };
  for (const auto& c : cases) {
    const Variable* v = program.symbols.findVariable(c.name);
    // ASSERT_NE returns from the whole test on a missing name, so the checks below never
    // dereference a null variable.
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(typeName(v->type), c.type) << c.name;
    EXPECT_EQ(v->type->size, c.size) << c.name;
    EXPECT_EQ(v->address, c.address) << c.name;
    EXPECT_EQ(v->storage, c.storage) << c.name;
    // Variable::file is a base name and may be empty in general, but every symbol of this program
    // comes from typed.c.
    EXPECT_EQ(v->file, "typed.c") << c.name;
  }
  // Types of the same shape are one type.
  EXPECT_EQ(program.symbols.findVariable("n1")->type, program.symbols.findVariable("n2")->type);
  // Pointer identity works here because a pointer type's target is the very Type object the tag's
  // variables use.
  EXPECT_EQ(program.symbols.findVariable("p")->type->target, program.symbols.findVariable("pt")->type);
}

TEST(Symbols, MembersOffsetsAndEnumerators) {
  TypedProgram program;
  ASSERT_NE(program.object, nullptr);
  const ProgramSymbols& s = program.symbols;
  const struct {
    const char* tag;
    TypeKind kind;
    const char* member;
    const char* type;
    // bitOffset and bitWidth are zero for members that are not bit fields.
    uint32_t offset, bitOffset, bitWidth;
  } cases[] = {
      {"point", TypeKind::Struct, "x", "int", 0, 0, 0},
      {"point", TypeKind::Struct, "y", "int", 2, 0, 0},
      {"node", TypeKind::Struct, "next", "struct node *", 1, 0, 0},
      {"flags", TypeKind::Struct, "ready", "unsigned char", 0, 0, 1},
      {"flags", TypeKind::Struct, "level", "unsigned char", 0, 1, 3},
      {"flags", TypeKind::Struct, "count", "unsigned int", 1, 0, 10},  // a new 2-byte unit
      {"flags", TypeKind::Struct, "tail", "char", 3, 0, 0},
      {"word", TypeKind::Union, "whole", "unsigned int", 0, 0, 0},
      {"word", TypeKind::Union, "bytes", "unsigned char [2]", 0, 0, 0},
      {"shape", TypeKind::Struct, "kind", "enum mode", 0, 0, 0},
      {"shape", TypeKind::Struct, "corners", "struct point [2]", 1, 0, 0},
      {"shape", TypeKind::Struct, "name", "char [4]", 9, 0, 0},
  };
  for (const auto& c : cases) {
    const Type* tag = s.findTag(c.kind, c.tag);
    ASSERT_NE(tag, nullptr) << c.tag;
    const Member* m = tag->member(c.member);
    ASSERT_NE(m, nullptr) << c.tag << "." << c.member;
    EXPECT_EQ(typeName(m->type), c.type) << c.member;
    EXPECT_EQ(m->offset, c.offset) << c.member;
    EXPECT_EQ(m->bitOffset, c.bitOffset) << c.member;
    EXPECT_EQ(m->bitWidth, c.bitWidth) << c.member;
  }
  const Type* node = s.findTag(TypeKind::Struct, "node");
  // A struct may refer to itself through a pointer: next's target is the node tag itself.
  EXPECT_EQ(node->member("next")->type->target, node);
  const Type* mode = s.findTag(TypeKind::Enum, "mode");
  ASSERT_NE(mode, nullptr);
  // The enum mode takes one byte here, matching the variable m's size of 1.
  EXPECT_EQ(mode->size, 1u);
  ASSERT_EQ(mode->enumerators.size(), 3u);
  // enumerator() looks up by value, so 7 must map to STOPPED.
  EXPECT_EQ(mode->enumerator(7)->name, "STOPPED");
  EXPECT_EQ(s.findEnumerator("RUNNING")->value, 1);
  // findEnumerator gives both the value and the enum type that defines the name.
  EXPECT_EQ(s.findEnumerator("RUNNING")->type, mode);
  // Tags are keyed by kind and name together, so point exists as a struct but not as a union.
  EXPECT_EQ(s.findTag(TypeKind::Union, "point"), nullptr);
}

TEST(Symbols, FunctionsAndTheirScopes) {
  TypedProgram program;
  ASSERT_NE(program.object, nullptr);
  const ProgramSymbols& s = program.symbols;
  const Function* main = s.findFunction("main");
  const Function* tick = s.findFunction("tick");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(tick, nullptr);
  // main starts at word 0 and is 3 words long, so it covers words 0 to 2 and tick begins at word
  // 3.
  EXPECT_EQ(main->address, 0u);
  EXPECT_EQ(main->words, 3u);
  EXPECT_EQ(tick->address, 3u);
  EXPECT_EQ(typeName(tick->type), "void ()");
  EXPECT_EQ(s.functionAt(4), tick);
  EXPECT_EQ(s.functionAt(2), main);
  // A null result at word 5 shows that tick's code ends before word 5.
  EXPECT_EQ(s.functionAt(5), nullptr);

  ASSERT_EQ(tick->parameters.size(), 2u);
  EXPECT_EQ(tick->parameters[0]->name, "step");
  // A register parameter's address is its register number, so step lives in R0.
  EXPECT_TRUE(tick->parameters[0]->inRegister);
  EXPECT_EQ(tick->parameters[0]->address, 0u);
  EXPECT_EQ(tick->parameters[1]->name, "times");
  // times sits at 0x8b, the same two bytes the first test finds under the untyped label
  // tick_times.
  EXPECT_EQ(tick->parameters[1]->address, 0x8bu);
  EXPECT_EQ(typeName(tick->parameters[1]->type), "int");
  ASSERT_EQ(tick->locals.size(), 2u);
  // locals keep the object's order, with the Local first and the function's Static after it.
  EXPECT_EQ(tick->locals[0]->storage, Storage::Local);
  EXPECT_EQ(typeName(tick->locals[0]->type), "long");
  EXPECT_EQ(tick->locals[1]->storage, Storage::Static);
  EXPECT_TRUE(main->parameters.empty() && main->locals.empty());

  // The scope's own symbols first; another function's only by function::name.
  EXPECT_EQ(typeName(s.findVariable("total", tick)->type), "long");
  // Without a scope the global int named total wins; with tick as scope its long local hides it.
  EXPECT_EQ(typeName(s.findVariable("total")->type), "int");
  EXPECT_EQ(s.findVariable("step"), nullptr);
  // Parameters are visible only in their own function's scope, not at file scope nor from main.
  EXPECT_EQ(s.findVariable("step", main), nullptr);
  // The function::name form reaches a function's static from outside; main has no calls, so that
  // form finds nothing.
  EXPECT_EQ(s.findVariable("tick::calls"), tick->locals[1]);
  EXPECT_EQ(s.findVariable("main::calls"), nullptr);

  EXPECT_EQ(s.variableHolding(0x5e)->name, "grid");
  EXPECT_EQ(s.variableHolding(0x100 + 299)->name, "big");
  // 0x100 + 300 is one byte past big's last byte, so the nearest variable still does not hold it
  // and the result is null.
  EXPECT_EQ(s.variableHolding(0x100 + 300), nullptr);
  // The result is sorted; with no scope it lists the function tick together with the variables.
  EXPECT_EQ(s.namesStartingWith("ti", nullptr),
            (std::vector<std::string>{"tick", "tick_calls", "tick_times", "tick_total"}));
  EXPECT_EQ(s.namesStartingWith("t", tick).front(), "tick");
  // Within tick the parameter step is visible, and it is the only name there starting with st.
  EXPECT_EQ(s.namesStartingWith("st", tick), std::vector<std::string>{"step"});
}

TEST(Symbols, EquatesAreBytesAndNeverHideTheObjectsSymbols) {
  TypedProgram program;
  ProgramSymbols& s = program.symbols;
  s.addEquate("PORTB", 0x06);
  // This equate shares the name of the object's global i16 at 0x40, so the lookup below must still
  // find that global.
  s.addEquate("i16", 0x99);
  const Variable* port = s.findVariable("PORTB");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->storage, Storage::Equate);
  EXPECT_EQ(typeName(port->type), "unsigned char");
  EXPECT_EQ(s.findVariable("i16")->address, 0x40u);
}

// A symbol described by hand: type fields and one raw auxiliary entry.
coff::type_layout defaults;

// Builds a 16-byte raw auxiliary entry, little-endian: the tag index in bytes 0 to 3, the size in
// bytes 6 and 7, and up to four 16-bit dimensions from byte 8; every other byte stays zero, and a
// size or dimension above 65535 keeps only its low 16 bits.
std::vector<uint8_t> aux(uint32_t tag, uint32_t size, std::vector<uint16_t> dims = {}) {
  std::vector<uint8_t> b(16, 0);
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(tag >> (8 * i));
  b[6] = static_cast<uint8_t>(size);
  b[7] = static_cast<uint8_t>(size >> 8);
  for (size_t i = 0; i < dims.size() && i < 4; ++i) {
    b[8 + 2 * i] = static_cast<uint8_t>(dims[i]);
    b[9 + 2 * i] = static_cast<uint8_t>(dims[i] >> 8);
  }
  return b;
}

TEST(Symbols, MalformedTypeInformationGivesUnknownTypesNeverAFailure) {
  m16::coff_builder b;
  const int bss = b.add_bss_section(".bss", 0x20, 0x100);
  // Adds a symbol with at most one raw auxiliary entry and returns what add_symbol gives, which
  // the cases below use as a tag index in aux.
  const auto sym = [&](const char* name, uint32_t value, int16_t section, uint32_t type, int32_t derived,
                       uint8_t cls, std::vector<uint8_t> entry = {}) {
    m16::coff_symbol_def d{name, value, section, type, derived, cls, {}};
    if (!entry.empty()) d.aux.push_back(m16::coff_aux_def::raw(std::move(entry)));
    return b.add_symbol(std::move(d));
  };
  // A struct that contains itself by value, and a member beyond its size.
  const uint32_t loop = sym("loop", 0, coff::SECTION_DEBUG, coff::TYPE_STRUCT, 0, coff::CLASS_STRUCT_TAG, aux(0, 2));
  // The member self has the type struct loop by value, so the tag contains itself.
  sym("self", 0, coff::SECTION_ABSOLUTE, coff::TYPE_STRUCT, 0, coff::CLASS_STRUCT_MEMBER, aux(loop, 2));
  // far's offset of 40 lies beyond the struct's size of 2.
  sym("far", 40, coff::SECTION_ABSOLUTE, coff::TYPE_INT, 0, coff::CLASS_STRUCT_MEMBER);
  sym("wide", 3, coff::SECTION_ABSOLUTE, coff::TYPE_UNSIGNED_CHAR, 0, coff::CLASS_BIT_FIELD, aux(0, 40));
  sym(".eos", 2, coff::SECTION_ABSOLUTE, 0, 0, coff::CLASS_END_OF_STRUCT, aux(loop, 2));
  // An enum that claims 60000 bytes.
  const uint32_t e = sym("huge", 0, coff::SECTION_DEBUG, coff::TYPE_ENUM, 0, coff::CLASS_ENUM_TAG, aux(0, 60000));
  sym("ONE", 1, coff::SECTION_ABSOLUTE, coff::TYPE_ENUM_MEMBER, 0, coff::CLASS_ENUM_MEMBER);
  const struct {
    const char* name;
    uint32_t type;
    int32_t derived;
    std::vector<uint8_t> entry;
    const char* shown;
  } cases[] = {
      {"a", coff::TYPE_STRUCT, 0, aux(loop, 2), "struct loop"},
      {"b", coff::TYPE_STRUCT, 0, aux(9999, 3), "<unknown type>"},  // tag index past the table
      {"c", coff::TYPE_STRUCT, 0, aux(1, 3), "<unknown type>"},  // no tag at that index
      {"d", coff::TYPE_UNION, 0, aux(loop, 2), "<unknown type>"},  // a struct's tag for a union
      {"e", coff::TYPE_STRUCT, 0, {}, "<unknown type>"},  // no auxiliary entry
      {"f", coff::TYPE_INT, coff::DERIVED_ARRAY | coff::DERIVED_ARRAY << 3, aux(0, 0, {65535, 65535}),
       "<unknown type>"},  // larger than data memory
      {"g", coff::TYPE_CHAR, 0x7FFFFFF, {}, "<unknown type>"},  // level codes that mean nothing
      {"h", coff::TYPE_CHAR, 0x1249249, {}, "char *********"},  // nine pointers
      {"i", 31, 0, {}, "<unknown type>"},
      {"j", coff::TYPE_ENUM, 0, aux(e, 0), "enum huge"},
      {"k", coff::TYPE_INT, coff::DERIVED_ARRAY, aux(0, 8), "int [4]"},  // dimension from the size
      {"l", coff::TYPE_VOID, coff::DERIVED_ARRAY, aux(0, 0, {4}), "<unknown type>"},
  };
  for (const auto& c : cases) {
    sym(c.name, 0x20, static_cast<int16_t>(bss), c.type, c.derived, coff::CLASS_EXTERNAL, c.entry);
  }
  // Scope markers out of place, and a register variable past R7.
  sym(".ef", 0, coff::SECTION_ABSOLUTE, 0, 0, coff::CLASS_FUNCTION, aux(0, 0));
  sym(".bf", 0, coff::SECTION_ABSOLUTE, 0, 0, coff::CLASS_FUNCTION, aux(0, 0));
  // A register symbol numbered 200 and an argument outside any function must both be dropped; the
  // checks below expect neither as a variable, and no function at all.
  sym("r", 200, coff::SECTION_ABSOLUTE, coff::TYPE_CHAR, 0, coff::CLASS_REGISTER);
  sym("arg", 0x20, static_cast<int16_t>(bss), coff::TYPE_CHAR, 0, coff::CLASS_ARGUMENT);

  const auto object = testing::readObject(b.bytes());
  ASSERT_NE(object, nullptr);
  ProgramSymbols s;
  s.load(*object);
  for (const auto& c : cases) {
    const Variable* v = s.findVariable(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(typeName(v->type), c.shown) << c.name;
  }
  // The enum's claimed 60000 bytes are not used; j gets the default int size.
  EXPECT_EQ(s.findVariable("j")->type->size, defaults.int_size);
  // An unknown type keeps the size its symbol claims, here 3.
  EXPECT_EQ(s.findVariable("b")->type->size, 3u);
  EXPECT_EQ(s.findVariable("r"), nullptr);
  EXPECT_EQ(s.findVariable("arg"), nullptr);
  EXPECT_TRUE(s.functions().empty());

  // Every value formats, however deep its type goes or wherever its members lie.
  testing::FakeTarget target;
  const EvalContext context{s, &target};
  const std::string loopText = formatValue(evaluate("a", context), s);
  // Formatting the self-containing struct nests "{self = " repeatedly and must stop with "{...}"
  // instead of recursing without end.
  EXPECT_EQ(loopText.rfind("{self = {self = {", 0), 0u) << loopText;
  EXPECT_NE(loopText.find("{...}"), std::string::npos) << loopText;
  // A member placed past the struct's end is shown as outside it rather than read.
  EXPECT_NE(loopText.find("far = <outside the struct loop>, wide = 0x00}"), std::string::npos) << loopText;
  // No try here: every variable, whatever its type, must evaluate and format without throwing.
  for (const Variable& v : s.variables()) formatValue(evaluate(v.name, context), s);
}

}  // namespace
}  // namespace icdclient
