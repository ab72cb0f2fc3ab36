// Expressions as gdb users type them, evaluated against typed_symbols.s on a
// target double: what they show, what they read (one range per value), what
// they write (in the target's byte order), their errors, and completion.
#include "client/evaluator.h"

#include <gtest/gtest.h>

#include "client/testing/typed_program.h"
#include "client/value_format.h"

namespace icdclient {
namespace {

using testing::FakeTarget;
using testing::TypedProgram;
using Access = FakeTarget::Access;

// Each test gets a fresh TypedProgram, so writes made by one test never reach another. SetUp sets
// r0 to 17 and the pc to 4. Cases depend on this: "$r0" shows 17, "$pc" shows 0x4 <tick+1>, and
// tick's parameter "step" shows 17 because it is held in register 0.
class Evaluate : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the typed program fails to build, the test stops here before anything touches the symbols
    // or the target.
    ASSERT_NE(program_.object, nullptr);
    program_.target.registers[0] = 17;
    program_.target.registers[kPc] = 4;
  }
  // No convenience callback is set, so every $ name that is not a register fails to evaluate in
  // these contexts.
  EvalContext context(const Function* scope = nullptr) {
    return EvalContext{program_.symbols, &program_.target, scope};
  }
  // Any std::exception, both EvalError and errors from the target, is turned into "error: " plus
  // its text. This lets the tables compare values and errors as plain strings. A format of 0 means
  // the default display.
  std::string print(const std::string& expression, const Function* scope = nullptr, char format = 0) {
    FormatOptions options;
    options.format = format;
    try {
      return formatValue(evaluate(expression, context(scope)), program_.symbols, options);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  // Passed as the scope, so that tick's parameters and locals are found before the globals.
  const Function* tick() { return program_.symbols.findFunction("tick"); }

  TypedProgram program_;
};

// No scope is given, so only globals are visible. The default layout has a 16-bit int: "0x7fff +
// 1" wraps to -32768, and 40000 becomes a long. In "u16 > i16" the -2 is converted to 65534, so
// the result is 0. "grid[0]@2" repeats the 3-byte row twice.
TEST_F(Evaluate, ShowsValuesAsGdbDoes) {
  const struct {
    const char* expression;
    const char* shown;
  } cases[] = {
      {"i16", "-2"},
      {"u16", "48879"},
      {"l32", "305419896"},
      {"ul32", "4294967295"},
      {"ch", "65 'A'"},
      {"uc", "200"},
      {"sc", "-128 '\\200'"},
      {"sh16", "-300"},
      {"f32", "1.5"},
      {"m", "RUNNING"},
      {"pt", "{x = 3, y = -4}"},
      {"grid", "{{1, 2, 3}, {4, 5, 6}}"},
      {"grid[1]", "{4, 5, 6}"},
      {"grid[1][2]", "6"},
      {"*grid", "{1, 2, 3}"},
      {"pts", "{{x = 1, y = 2}, {x = 3, y = 4}}"},
      {"pts[1].y", "4"},
      {"p", "(struct point *) 0x56 <pt>"},
      {"*p", "{x = 3, y = -4}"},
      {"p->y", "-4"},
      {"p.y", "-4"},  // gdb's leniency: "." reaches through a pointer
      {"pt->x", "3"},  // and "->" works on a struct
      {"cp", "(unsigned char *) 0x5e <grid+4>"},
      {"*cp", "5"},
      {"cp[1]", "6"},
      {"*cp@2", "{5, 6}"},
      {"grid[0]@2", "{{1, 2, 3}, {4, 5, 6}}"},
      {"vp", "(void *) 0x0"},
      {"n1", "{value = 10, next = 0x71 <n2>}"},
      {"n1.next->value", "20"},
      {"n1.next->next", "(struct node *) 0x0"},
      {"fl", "{ready = 1, level = 5, count = 513, tail = 120 'x'}"},
      {"fl.count", "513"},
      {"w", "{whole = 4660, bytes = {52, 18}}"},
      {"sh", "{kind = 2, corners = {{x = 1, y = 2}, {x = 3, y = 4}}, name = \"ab\\000\"}"},
      {"fp", "(void (*)()) 0x3 <tick>"},
      {"*fp", "{void ()} 0x3 <tick>"},
      {"main", "{void ()} 0x0 <main>"},
      {"&tick", "(void (*)()) 0x3 <tick>"},
      {"big", "{0 <repeats 300 times>}"},
      {"&pt", "(struct point *) 0x56 <pt>"},
      {"&pt.y", "(int *) 0x58 <pt+2>"},
      {"&grid[1]", "(unsigned char (*)[3]) 0x5d <grid+3>"},
      {"&grid", "(unsigned char (*)[2][3]) 0x5a <grid>"},
      {"sizeof(struct shape)", "13"},
      {"sizeof pts", "8"},
      {"sizeof(long)", "4"},
      {"sizeof(char [256][256])", "65536"},
      {"sizeof grid[0]", "3"},
      {"STOPPED", "STOPPED"},
      {"(int)STOPPED", "7"},
      {"(enum mode)1", "RUNNING"},
      {"m == RUNNING", "1"},
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"-5 / 2", "-2"},
      {"-5 % 3", "-2"},
      {"7 & 3 | 8 ^ 1", "11"},
      {"0x7fff + 1", "-32768"},  // a 16-bit int wraps
      {"40000", "40000"},  // too large for int: long
      {"0xffff", "65535"},  // hexadecimal: unsigned int
      {"017", "15"},
      {"0b101", "5"},
      {"10u - 11", "65535"},
      {"1 << 4", "16"},
      {"-16 >> 2", "-4"},
      {"'a'", "97 'a'"},
      {"'\\n'", "10 '\\n'"},
      {"'\\x41'", "65 'A'"},
      {"i16 < 0", "1"},
      {"u16 > i16", "0"},  // as C compares them: -2 becomes 65534
      {"l32 >> 16", "4660"},
      {"i16 ? 10 : 20", "10"},
      {"!i16", "0"},
      {"~0", "-1"},
      {"i16 && 0", "0"},
      {"0 || uc", "1"},
      {"p == &pt", "1"},
      {"cp - &grid[0][0]", "4"},
      {"1.5 * 2", "3"},
      {"f32 + 1", "2.5"},
      {"f32 > 1", "1"},
      {"(char)65", "65 'A'"},
      {"(unsigned char)-1", "255"},
      {"(long)i16", "-2"},
      {"*0x40", "254"},  // a memory byte
      {"{int}0x40", "-2"},
      {"*(long *)0x44", "305419896"},
      {"((struct point *)0x60)[1]", "{x = 3, y = 4}"},
      {"$r0", "17"},
      {"$R0 + 1", "18"},
      {"$pc", "(void (*)()) 0x4 <tick+1>"},
      {"tick::calls", "5"},
      {"total", "7"},
  };
  // The expression is streamed into the failure message so that a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(print(c.expression), c.shown) << c.expression;
}

// With tick as scope, "total" is tick's own local (131073), not the global (7). "step" is its
// parameter, read from r0 (17). "i16" is not in tick, so the global is used.
TEST_F(Evaluate, TheScopeFunctionsSymbolsComeFirst) {
  EXPECT_EQ(print("total", tick()), "131073");
  EXPECT_EQ(print("step", tick()), "17");
  EXPECT_EQ(print("times", tick()), "3");
  EXPECT_EQ(print("calls * 2", tick()), "10");
  EXPECT_EQ(print("i16", tick()), "-2");
  // Without a scope the parameter cannot be seen. The error still names the function that holds
  // it.
  EXPECT_EQ(print("step"), "error: no symbol \"step\" here; tick::step is a parameter of tick");
}

// Letters reinterpret a value at its own width. 'x' on y = -4 gives 0xfffc, 16 bits. 'd' on u16
// gives 48879 - 65536 = -16657. 't' on 200 gives 11001000, and 'o' gives 0310 (3*64 + 1*8). 'x' on
// a float shows its raw bits, and 'a' adds the symbol.
TEST_F(Evaluate, FormatsOfPrint) {
  const struct {
    const char* expression;
    char format;
    const char* shown;
  } cases[] = {
      {"pt", 'x', "{x = 0x3, y = 0xfffc}"},
      {"grid", 'x', "{{0x1, 0x2, 0x3}, {0x4, 0x5, 0x6}}"},
      {"u16", 'd', "-16657"},
      {"i16", 'u', "65534"},
      {"i16", 'x', "0xfffe"},
      {"uc", 't', "11001000"},
      {"0", 't', "0"},
      {"uc", 'o', "0310"},
      {"uc", 'z', "0xc8"},
      {"i16", 'z', "0xfffe"},
      {"65", 'c', "65 'A'"},
      {"f32", 'x', "0x3fc00000"},
      {"p", 'a', "0x56 <pt>"},
      {"p", 'x', "0x56"},
      {"p", 'd', "86"},
      {"m", 'd', "1"},
      {"sh.name", 'x', "{0x61, 0x62, 0x0, 0x0}"},
      {"ch", 'd', "65"},
  };
  // The scope is null, so only the format changes from case to case.
  for (const auto& c : cases) EXPECT_EQ(print(c.expression, nullptr, c.format), c.shown) << c.expression;
}

// Each value is read as one range of its exact size. grid[1][2] is the single byte at 0x5a + 3 + 2
// = 0x5f. "p->y" reads the 2-byte pointer at 0x68 and then y at 0x58. sizeof and & read nothing.
// In grid[0][i16 + 3], i16 is read first; -2 + 3 = 1, so the element is at 0x5b.
TEST_F(Evaluate, ReadsOneRangePerValue) {
  const struct {
    const char* expression;
    std::vector<Access> reads;
  } cases[] = {
      {"sh", {{0x7a, std::vector<uint8_t>(13)}}},
      {"grid[1][2]", {{0x5f, {0}}}},
      {"p->y", {{0x68, {0, 0}}, {0x58, {0, 0}}}},
      {"n1.next->value", {{0x6f, {0, 0}}, {0x71, {0}}}},
      {"pts", {{0x60, std::vector<uint8_t>(8)}}},
      {"fl.count", {{0x75, {0, 0}}}},
      {"sizeof sh + 1", {}},
      {"&pt.y", {}},
      {"grid[0][i16 + 3]", {{0x40, {0, 0}}, {0x5b, {0}}}},
  };
  for (const auto& c : cases) {
    // Cleared before each case so that the expected list holds only this expression's reads.
    program_.target.reads.clear();
    // The result is thrown away; only the recorded reads are checked.
    evaluate(c.expression, context());
    EXPECT_EQ(program_.target.reads, c.reads) << c.expression;
  }
}

// Every case runs with tick in scope. Bit fields keep their neighbours. Writing level = 2 puts 2
// << 1 | ready (1) = 0x05 into byte 0x74. Writing 9 keeps only 3 bits, so level becomes 1 and the
// byte is 0x03. "*0x30 = 0x1ff" stores only the low byte, 0xff. In "total = times = 4", tick's
// 2-byte times at 0x8b is written before its 4-byte total at 0x8d.
TEST_F(Evaluate, WritesInTheTargetsByteOrder) {
  const struct {
    const char* expression;
    const char* shown;
    std::vector<Access> writes;
  } cases[] = {
      {"l32 = 0x11223344", "287454020", {{0x44, {0x44, 0x33, 0x22, 0x11}}}},
      {"pt.y = 5", "5", {{0x58, {0x05, 0x00}}}},
      {"grid[1][0] = 9", "9", {{0x5d, {0x09}}}},
      {"m = STOPPED", "STOPPED", {{0x55, {0x07}}}},
      {"p->x = -1", "-1", {{0x56, {0xff, 0xff}}}},
      {"fl.level = 2", "2", {{0x74, {0x05}}}},  // ready keeps its bit
      {"fl.count = 1023", "1023", {{0x75, {0xff, 0x03}}}},
      {"fl.level = 9", "1", {{0x74, {0x03}}}},  // a 3-bit field keeps 3 bits
      {"f32 = 2.5", "2.5", {{0x51, {0x00, 0x00, 0x20, 0x40}}}},
      {"cp = &grid[0][0]", "(unsigned char *) 0x5a <grid>", {{0x6a, {0x5a, 0x00}}}},
      {"cp = grid", "(unsigned char *) 0x5a <grid>", {{0x6a, {0x5a, 0x00}}}},
      {"u16 = -1", "65535", {{0x42, {0xff, 0xff}}}},
      {"ch = 'z'", "122 'z'", {{0x4c, {0x7a}}}},
      {"pts[0] = pts[1]", "{x = 3, y = 4}", {{0x60, {3, 0, 4, 0}}}},
      {"*0x30 = 0x1ff", "255", {{0x30, {0xff}}}},
      {"total = times = 4", "4", {{0x8b, {4, 0}}, {0x8d, {4, 0, 0, 0}}}},
  };
  for (const auto& c : cases) {
    // Cleared before each case so that each expected list holds only that assignment's writes.
    program_.target.writes.clear();
    EXPECT_EQ(print(c.expression, tick()), c.shown) << c.expression;
    EXPECT_EQ(program_.target.writes, c.writes) << c.expression;
  }
  // The writes stay in the double's memory. pt reflects both "p->x = -1" (p points at pt) and
  // "pt.y = 5". fl keeps level 1 and count 1023 from the writes above.
  EXPECT_EQ(print("pt"), "{x = -1, y = 5}");
  EXPECT_EQ(print("fl"), "{ready = 1, level = 1, count = 1023, tail = 120 'x'}");

  // Register writes are recorded as pairs of register number and value. "$r1 = 0x55" writes
  // register 1. tick's parameter step lives in register 0, so "step = 3" writes register 0.
  program_.target.registerWrites.clear();
  EXPECT_EQ(print("$r1 = 0x55"), "85");
  EXPECT_EQ(print("step = 3", tick()), "3");
  EXPECT_EQ(program_.target.registerWrites, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x55}, {0, 3}}));
}

// The same memory bytes are read in the other order under a big-endian layout, and writes store
// the most significant byte first.
TEST_F(Evaluate, ByteOrderIsASetting) {
  TypeLayout bigEndian;
  bigEndian.little_endian = false;
  TypedProgram program(bigEndian);
  ASSERT_NE(program.object, nullptr);
  const EvalContext c{program.symbols, &program.target};
  EXPECT_EQ(formatValue(evaluate("l32", c), program.symbols), "2018915346");  // 0x78563412
  program.target.writes.clear();
  evaluate("i16 = 0x1234", c);
  EXPECT_EQ(program.target.writes, (std::vector<Access>{{0x40, {0x12, 0x34}}}));

  TypeLayout wide;
  wide.int_size = 4;
  TypedProgram wider(wide);
  ASSERT_NE(wider.object, nullptr);
  // With int_size 4, "0x7fff + 1" no longer needs a wider type. typeOf needs no target here,
  // because it reads nothing.
  EXPECT_EQ(typeOf("0x7fff + 1", EvalContext{wider.symbols}) ->size, 4u);
}

TEST_F(Evaluate, ErrorsSayWhatIsWrong) {
  // Three hundred nested parentheses go past the evaluator's nesting limit. The case checks that
  // this raises an error instead of recursing without bound.
  const std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
  const struct {
    std::string expression;
    const char* error;
  } cases[] = {
      {"foo", "no symbol \"foo\" in the program"},
      {"pt.z", "struct point has no member named \"z\""},
      {"i16.x", "a value of type int has no members"},
      {"i16[1]", "cannot subscript a value of type int"},
      {"grid[1.5]", "an index must be an integer, not a value of type double"},
      {"*pt", "cannot read through a value of type struct point"},
      {"*vp", "cannot read through a void pointer; cast it to a typed one"},
      {"&$r0", "a register has no address"},
      {"&5", "only a value in memory has an address"},
      {"&fl.ready", "a bit field has no address"},
      {"1/0", "division by zero"},
      {"i16 % 0", "division by zero"},
      {"$r9", "no register or value \"$r9\" (the registers are $r0 to $r7, $psw, $pch and $pc)"},
      {"(struct nope *)0", "no struct \"nope\" in the program"},
      {"(union point)pt", "no union \"point\" in the program"},
      {"1 +", "unexpected end of the expression"},
      {"1 2", "syntax error at \"2\""},
      {"(1", "expected \")\" at the end of the expression"},
      {"pt.", "expected a member's name after \".\""},
      {"5 = 3", "the left side of \"=\" is no variable, member, element or register"},
      {"pt + 1", "cannot apply \"+\" to values of type struct point and int"},
      {"pt = 1", "cannot convert a value of type int to struct point"},
      {"(int)pt", "cannot convert a value of type struct point to int"},
      {"99999999999", "number 99999999999 is too large for the target's types"},
      {"99999999999999999999999", "number \"99999999999999999999999\" is too large"},
      {"12ab", "invalid number \"12ab\""},
      {"'ab'", "invalid character constant"},
      {"big[70000]", "address 0x11270 lies outside data memory"},
      {"*(long *)0xfffe", "address 0xfffe (4 bytes) lies outside data memory"},
      {"grid[0]@0", "the count after @ must be a positive integer"},
      {"5@2", "only a value in memory can be repeated with @"},
      {"1 << 16", "shift count 16 is out of range for int"},
      {"tick::nothing", "no symbol \"nothing\" in tick"},
      {"nowhere::x", "no function \"nowhere\" in the program"},
      {"sizeof(void)", "a value of type void has no size"},
      {"(long long)1", "long long is not a type of this target"},
      {"tick[0]", "cannot subscript a value of type void ()"},
      {deep, "the expression is nested too deeply"},
      {"", "unexpected end of the expression"},
  };
  // Every error is compared with its full text after the "error: " prefix that print adds.
  for (const auto& c : cases) EXPECT_EQ(print(c.expression), std::string("error: ") + c.error) << c.expression;

  // $ names that are no register go to the front end's values.
  EvalContext history = context();
  // Only "$1" has a value, an int 41. For "$2" the callback returns nullopt, so evaluate throws
  // EvalError.
  history.convenience = [this](std::string_view name) -> std::optional<Value> {
    if (name != "1") return std::nullopt;
    return integerValue(program_.symbols.types().intType(), 41, true);
  };
  EXPECT_EQ(formatValue(evaluate("$1 + 1", history), program_.symbols), "42");
  EXPECT_THROW(evaluate("$2", history), EvalError);

  // Without a target, reading a variable fails. sizeof needs only types, though: sizeof i16 (2) +
  // 1 = 3.
  const EvalContext noTarget{program_.symbols};
  EXPECT_THROW(evaluate("i16", noTarget), EvalError);
  EXPECT_EQ(formatValue(evaluate("sizeof i16 + 1", noTarget), program_.symbols), "3");
}

TEST_F(Evaluate, IntegerReadingForAssertions) {
  EXPECT_EQ(evaluateInteger("pt.y", context()), -4);
  EXPECT_EQ(evaluateInteger("p", context()), 0x56);
  EXPECT_EQ(evaluateInteger("m", context()), 1);
  EXPECT_EQ(evaluateInteger("ch", context()), 65);
  EXPECT_EQ(evaluateInteger("ul32", context()), 0xffffffff);
  EXPECT_EQ(evaluateInteger("m == STOPPED", context()), 0);
  EXPECT_THROW(evaluateInteger("pt", context()), EvalError);
  EXPECT_THROW(evaluateInteger("f32", context()), EvalError);
  EXPECT_EQ(evaluate("f32", context()).toInteger(), 1);
  EXPECT_EQ(evaluate("f32", context()).toDouble(), 1.5);
}

// Both logs are cleared once before the table. They must still be empty after every case,
// including the assignment, and "1 / 0" yields its type without the division-by-zero error that
// evaluating it raises.
TEST_F(Evaluate, TypesWithoutTouchingTheTarget) {
  program_.target.reads.clear();
  program_.target.writes.clear();
  const struct {
    const char* expression;
    const char* type;
  } cases[] = {
      {"p->x", "int"},
      {"grid[1]", "unsigned char [3]"},
      {"&grid", "unsigned char (*)[2][3]"},
      {"i16 = 5", "int"},
      {"n1.next->next->next", "struct node *"},
      {"uc + 1", "int"},
      {"u16 + 1", "unsigned int"},
      {"l32 + u16", "long"},
      {"1 / 0", "int"},
  };
  // typeName turns the Type into the text that whatis shows.
  for (const auto& c : cases) EXPECT_EQ(typeName(typeOf(c.expression, context())), c.type) << c.expression;
  EXPECT_TRUE(program_.target.reads.empty());
  EXPECT_TRUE(program_.target.writes.empty());
}

// declaration puts the name inside the declarator, as in grid[2][3] and (*fp)(). typeDefinition
// expands a struct's members with four-space indents and then adds the pointer or array suffix.
TEST_F(Evaluate, TypesAsWhatisAndPtypeShowThem) {
  const ProgramSymbols& s = program_.symbols;
  EXPECT_EQ(declaration(s.findVariable("grid")->type, "grid"), "unsigned char grid[2][3]");
  EXPECT_EQ(declaration(s.findVariable("fp")->type, "fp"), "void (*fp)()");
  EXPECT_EQ(typeDefinition(s.findVariable("p")->type), "struct point {\n    int x;\n    int y;\n} *");
  EXPECT_EQ(typeDefinition(s.findVariable("fl")->type),
            "struct flags {\n    unsigned char ready : 1;\n    unsigned char level : 3;\n"
            "    unsigned int count : 10;\n    char tail;\n}");
  EXPECT_EQ(typeDefinition(s.findVariable("m")->type), "enum mode {IDLE, RUNNING, STOPPED = 7}");
  EXPECT_EQ(typeDefinition(s.findVariable("sh")->type->member("corners")->type),
            "struct point {\n    int x;\n    int y;\n} [2]");
  EXPECT_EQ(typeDefinition(s.findVariable("l32")->type), "long");
}

// children gives name and value pairs. Array elements are named "[i]" and carry their own
// addresses: corners starts at 0x7b, after sh's 1-byte kind at 0x7a, and each point takes 4 bytes,
// so [1] is at 0x7f. A scalar has no children, and the second argument caps big's 300 elements at
// 10.
TEST_F(Evaluate, ChildrenOfAValueForAVariablesView) {
  const Value sh = evaluate("sh", context());
  const auto parts = children(sh);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1].first, "corners");
  const auto corners = children(parts[1].second);
  ASSERT_EQ(corners.size(), 2u);
  EXPECT_EQ(corners[1].first, "[1]");
  EXPECT_EQ(corners[1].second.address, 0x7fu);
  EXPECT_EQ(formatValue(corners[1].second, program_.symbols), "{x = 3, y = 4}");
  EXPECT_TRUE(children(evaluate("i16", context())).empty());
  EXPECT_EQ(children(evaluate("big", context()), 10).size(), 10u);
}

// start is the offset where the replaced word begins. For "print sh.corners[1]." that is 20, the
// text's full length. Spaces around "." are allowed, as in "n1 . ne" (start 5). After "$" the
// candidates leave out the "$" itself. A non-struct or unknown name before "." gives no
// candidates.
TEST_F(Evaluate, CompletesNamesMembersAndRegisters) {
  const struct {
    const char* text;
    size_t start;
    std::vector<std::string> candidates;
  } cases[] = {
      {"pt.", 3, {"x", "y"}},
      {"print sh.corners[1].", 20, {"x", "y"}},
      {"p->", 3, {"x", "y"}},
      {"n1.next->v", 9, {"value"}},
      {"n1 . ne", 5, {"next"}},
      {"gr", 0, {"grid"}},
      {"1 + gr", 4, {"grid"}},
      {"ti", 0, {"tick", "tick_calls", "tick_times", "tick_total"}},
      {"$p", 1, {"pc", "pch", "psw"}},
      {"ST", 0, {"STOPPED"}},
      {"i16.", 4, {}},
      {"nothing.", 8, {}},
  };
  for (const auto& c : cases) {
    const Completion got = completeExpression(c.text, context());
    EXPECT_EQ(got.start, c.start) << c.text;
    EXPECT_EQ(got.candidates, c.candidates) << c.text;
  }
  // "times" is a local of tick, so it is offered only with tick as the scope.
  EXPECT_EQ(completeExpression("tim", context(tick())).candidates, std::vector<std::string>{"times"});
}

// The count, format and unit letters come in any order, as in "hd" (unit h, format d). A count of
// 0 means none was given. On failure the function returns false and sets the error text; an
// explicit count of 0 and counts above 65536 are rejected.
TEST(Format, LettersOfPrintAndX) {
  const struct {
    const char* text;
    uint32_t count;
    char format, unit;
    const char* error;
  } cases[] = {
      {"4xb", 4, 'x', 'b', ""},
      {"x", 0, 'x', 0, ""},
      {"20", 20, 0, 0, ""},
      {"hd", 0, 'd', 'h', ""},
      {"2g", 2, 0, 'g', ""},
      {"q", 0, 0, 0, "unknown format letter \"q\" (formats: x d u o t c a z; units: b h w g)"},
      {"0x", 0, 0, 0, "the count must be at least 1"},
      {"99999", 0, 0, 0, "the count is too large (at most 65536)"},
  };
  for (const auto& c : cases) {
    FormatLetters letters;
    std::string error;
    EXPECT_EQ(parseFormatLetters(c.text, letters, error), *c.error == '\0') << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // The letters are left unchecked after a failed parse.
    if (*c.error != '\0') continue;
    EXPECT_EQ(letters.count, c.count) << c.text;
    EXPECT_EQ(letters.format, c.format) << c.text;
    EXPECT_EQ(letters.unit, c.unit) << c.text;
  }
}

// Each line starts with its address and a symbol plus offset: 0x62 is pts+2. With byte units a
// line holds 8 values, so the ninth byte starts a new line. Units combine bytes in little-endian
// order, for example 0x04030201 = 67305985. With 'h' or 'w' the ninth byte makes no whole unit and
// is not shown. Address 0x20 has no symbol and so no label.
TEST(Format, MemoryLinesOfX) {
  TypedProgram program;
  ASSERT_NE(program.object, nullptr);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 0xff, 0, 0x41};
  const auto lines = [&](char format, char unit) {
    return formatMemory(0x5a, bytes, format, unit, program.symbols, true);
  };
  EXPECT_EQ(lines('x', 'b'), (std::vector<std::string>{"0x5a <grid>:\t0x01\t0x02\t0x03\t0x04\t0x05\t0x06\t0xff\t0x00",
                                                      "0x62 <pts+2>:\t0x41"}));
  EXPECT_EQ(lines('x', 'h'), (std::vector<std::string>{"0x5a <grid>:\t0x0201\t0x0403\t0x0605\t0x00ff"}));
  EXPECT_EQ(lines('d', 'w'), (std::vector<std::string>{"0x5a <grid>:\t67305985\t16713221"}));
  EXPECT_EQ(lines('d', 'b')[0].substr(0, 40), "0x5a <grid>:\t1\t2\t3\t4\t5\t6\t-1\t0");
  EXPECT_EQ(lines('c', 'b')[1], "0x62 <pts+2>:\t65 'A'");
  EXPECT_EQ(formatMemory(0x20, {0x80}, 't', 'b', program.symbols, true), std::vector<std::string>{"0x20:\t10000000"});
}

// big lies at 0x100. In "big[0]@16" the run of 12 zeros collapses into a repeat, while the 7 zeros
// of "@8" and the 2 trailing zeros are listed one by one. maxElements 3 cuts big[12..16] off after
// its third element with "...".
TEST(Format, LongArraysAndRepeats) {
  TypedProgram program;
  ASSERT_NE(program.object, nullptr);
  program.target.memory[0x100] = 1;
  program.target.memory[0x100 + 13] = 2;
  const EvalContext c{program.symbols, &program.target};
  EXPECT_EQ(formatValue(evaluate("big[0]@16", c), program.symbols), "{1, 0 <repeats 12 times>, 2, 0, 0}");
  EXPECT_EQ(formatValue(evaluate("big[0]@8", c), program.symbols), "{1, 0, 0, 0, 0, 0, 0, 0}");
  // Nested arrays: each element formatted once, runs counted across them.
  EXPECT_EQ(formatValue(evaluate("big[0]@2@3", c), program.symbols), "{{1, 0}, {0, 0}, {0, 0}}");
  FormatOptions few;
  few.maxElements = 3;
  EXPECT_EQ(formatValue(evaluate("big[12]@5", c), program.symbols, few), "{0, 2, 0...}");
  EXPECT_EQ(formatValue(evaluate("(char)7", c), program.symbols), "7 '\\a'");
}

}  // namespace
}  // namespace icdclient
