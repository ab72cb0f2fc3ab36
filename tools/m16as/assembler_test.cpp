// The assembler's directives, symbols and line entries, the object they give
// (as the debug server's loader reads it), and its error messages.
#include "tools/m16as/assembler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "objlib/coff_format.h"
#include "server/debuginfo/debug_tables.h"
#include "server/debuginfo/loader.h"
#include "server/startup/server_settings.h"
#include "tools/m16as/test_support.h"

namespace m16as {
namespace {

namespace coff = m16::coff;
using testing::assemble_ok;
using testing::code_words;
using testing::error_text;

// Returns the first symbol with this exact name by a linear scan of the builder's symbols, or
// nullptr; callers assert on the result before using it.
const m16::coff_symbol_def* symbol(const m16::coff_builder& b, const std::string& name) {
  for (const auto& s : b.symbols()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

TEST(Assembler, LabelsAndExpressions) {
  // Addresses are word numbers: JMP at 0, the .equ takes no word, INC at 1, later at 2, CALL at 3,
  // then the MOVs at 4 and 5. So later+1 is 3 (0xC003), base+2-1 is 0x21 (0x0B21), and later-start
  // is 2; -start-1 is -1, which shows up as 0xFF in the low byte of 0x99FF.
  const auto words = code_words(assemble_ok(
      "start:  JMP   later+1     ; forward reference\n"
      "        .equ  base, 0x20\n"
      "        INC   base+2-1\n"
      "later:  NOP\n"
      "        CALL  #start\n"
      "        MOV   R0, #later-start\n"
      "        MOV   R1, #-start-1\n"));
  const std::map<uint32_t, uint16_t> expected = {
      {0, 0xC003}, {1, 0x0B21}, {2, 0x0000}, {3, 0xD000}, {4, 0x9802}, {5, 0x99FF}};
  EXPECT_EQ(words, expected);
}

// Each run of consecutive addresses is a section: initialised data first,
// then code, then space; .db in program memory packs two bytes to a word.
TEST(Assembler, SectionsFromRuns) {
  // The sections come out as data, then code, then space, not in source order. The .org 0x50
  // breaks the .data run at 0x46 and starts .data1; .org 0x100 does the same for .text1.
  const auto object = assemble_ok(
      "        .bss\n"
      "        .org  0x30\n"
      "flags:  .ds   2\n"
      "        .code\n"
      "        NOP\n"
      "        .org  0x100\n"
      "table:  .dw   0x1234, -1\n"
      "        .db   1, 2, 3\n"
      "        .data\n"
      "        .org  0x40\n"
      "text:   .db   \"hi\\n\", 0\n"
      "        .dw   0xBEEF\n"
      "        .org  0x50\n"
      "        .ds   2\n");
  const auto& s = object.sections();
  // Asserted rather than expected so the loop below never indexes past the five expected entries.
  ASSERT_EQ(s.size(), 5u);
  const struct {
    const char* name;
    uint32_t flags;
    uint32_t address;
    uint32_t size;
    std::vector<uint8_t> data;
  } expected[] = {
      {".data", coff::SECTION_DATA, 0x40, 6, {'h', 'i', '\n', 0, 0xEF, 0xBE}},
      {".data1", coff::SECTION_DATA, 0x50, 2, {0, 0}},
      {".text", coff::SECTION_CODE, 0, 2, {0, 0}},
      {".text1", coff::SECTION_CODE, 0x100, 8, {0x34, 0x12, 0xFF, 0xFF, 1, 2, 3, 0}},
      {".bss", coff::SECTION_BSS, 0x30, 2, {}},
  };
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].name, expected[i].name);
    EXPECT_EQ(s[i].flags, expected[i].flags) << s[i].name;
    EXPECT_EQ(s[i].address, expected[i].address) << s[i].name;
    EXPECT_EQ(s[i].size, expected[i].size) << s[i].name;
    EXPECT_EQ(s[i].data, expected[i].data) << s[i].name;
    // Only .bss lacks raw data: the .ds in .data1 still writes two zero bytes.
    EXPECT_EQ(s[i].has_raw_data, expected[i].flags != coff::SECTION_BSS) << s[i].name;
  }
}

// main ends where .func helper starts, so its two words make 4 bytes at offset 4 of its first aux
// entry; helper, the last routine, is one CRET (2 bytes) and has no second aux entry to point to a
// next routine.
TEST(Assembler, SymbolsWithTheirKinds) {
  const auto object = assemble_ok(
      "        .global main, count, table, LIMIT\n"
      "        .equ    LIMIT, 10\n"
      "        .equ    HIDDEN, 11\n"
      "        .func   main\n"
      "loop:   CALL    helper\n"
      "        JMP     loop\n"
      "        .func   helper\n"
      "        CRET\n"
      "        .endfunc\n"
      "        .bss\n"
      "        .org    0x20\n"
      "count:  .ds     1\n"
      "word:   .ds     2\n"
      "long:   .ds     4\n"
      "alias:\n"
      "table:  .ds     3\n"
      "after:\n");
  const auto* main = symbol(object, "main");
  const auto* helper = symbol(object, "helper");
  ASSERT_TRUE(main && helper);
  // Routines: derived type function, their size in bytes at offset 4 of the
  // first auxiliary entry, a reference to the next routine in the second.
  EXPECT_EQ(main->derived_type, coff::DERIVED_FUNCTION);
  EXPECT_EQ(main->storage_class, coff::CLASS_EXTERNAL);
  ASSERT_EQ(main->aux.size(), 2u);
  EXPECT_EQ(main->aux[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(main->aux[1].kind, coff::AUX_SYMBOL_REFERENCE);
  EXPECT_EQ(helper->storage_class, coff::CLASS_STATIC);
  ASSERT_EQ(helper->aux.size(), 1u);
  EXPECT_EQ(helper->aux[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 0, 0}));
  // Building and reading back checks that the reference in main's second aux entry resolves to the
  // helper symbol.
  const auto built = object.build();
  const m16::coff_symbol* main_read = m16::find_symbol(built.get(), "main");
  ASSERT_TRUE(main_read && main_read->aux && main_read->aux->next);
  ASSERT_NE(main_read->aux->next->symbol, nullptr);
  EXPECT_STREQ(main_read->aux->next->symbol->name, "helper");

  const auto* loop = symbol(object, "loop");
  ASSERT_TRUE(loop);
  // loop marks the same word 0 as main but stays a plain label.
  EXPECT_EQ(loop->storage_class, 6);  // a label
  EXPECT_EQ(loop->value, 0u);

  // Data symbols: a byte, or an array of bytes.
  const struct {
    const char* name;
    uint32_t value;
    uint32_t type;
    int32_t derived;
    uint8_t storage;
  } data[] = {{"count", 0x20, 12, 0, coff::CLASS_EXTERNAL}, {"word", 0x21, 12, 3, coff::CLASS_STATIC},
              {"long", 0x23, 12, 3, coff::CLASS_STATIC},    {"alias", 0x27, 12, 3, coff::CLASS_STATIC},
              {"table", 0x27, 12, 3, coff::CLASS_EXTERNAL}, {"after", 0x2A, 0, 0, coff::CLASS_STATIC}};
  for (const auto& d : data) {
    const auto* s = symbol(object, d.name);
    ASSERT_TRUE(s) << d.name;
    EXPECT_EQ(s->value, d.value) << d.name;
    EXPECT_EQ(s->type, d.type) << d.name;
    EXPECT_EQ(s->derived_type, d.derived) << d.name;
    EXPECT_EQ(s->storage_class, d.storage) << d.name;
    // No .data section is emitted here, so .text is section 1 and .bss section 2.
    EXPECT_EQ(s->section_number, 2) << d.name;  // .bss, after .text
  }
  const auto* table = symbol(object, "table");
  ASSERT_EQ(table->aux.size(), 1u);
  // The element count 3 appears at offsets 6 and 8 of table's only aux entry.
  EXPECT_EQ(table->aux[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 3, 0, 3, 0}));

  // Constants: only global ones become (absolute) symbols.
  const auto* limit = symbol(object, "LIMIT");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->section_number, coff::SECTION_ABSOLUTE);
  EXPECT_EQ(limit->value, 10u);
  // HIDDEN is an .equ without .global, so it yields no symbol at all.
  EXPECT_EQ(symbol(object, "HIDDEN"), nullptr);
}

TEST(Assembler, LineEntriesFollowLineDirectives) {
  // The NOP at word 0 comes before any .file and gets no entry. A .line holds for each following
  // word until the next .line, so words 1 and 2 both map to main.c:7, and the .dw at word 3 also
  // gets one. After .file "lib.c" the NOP at word 4 has none, and main.c:9 carries across the .org
  // into the new section at 512.
  const auto object = assemble_ok(
      "        NOP                 ; no line yet\n"
      "        .file  \"main.c\"\n"
      "        .line  7\n"
      "        NOP\n"
      "        NOP\n"
      "        .line  8\n"
      "        .dw    1\n"
      "        .file  \"lib.c\"\n"
      "        NOP                 ; a new file has no line yet\n"
      "        .line  3\n"
      "        NOP\n"
      "        .file  \"main.c\"\n"
      "        .line  9\n"
      "        .org   0x200\n"
      "        CRET\n");
  const auto built = object.build();
  std::vector<std::string> lines;
  for (const m16::coff_section* s = built->first_section; s; s = s->next) {
    for (const m16::coff_linenum* l = s->first_line; l; l = l->next) {
      // Line addresses are in bytes; dividing by 2 gives the word number used in the expected
      // strings.
      lines.push_back(std::string(icdserver::source_file_name(l->symbol)) + ":" + std::to_string(l->line) + "@" +
                      std::to_string(l->address / 2));
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"main.c:7@1", "main.c:7@2", "main.c:8@3", "lib.c:3@5", "main.c:9@512"}));
  // One file symbol per file, however often .file names it.
  size_t files = 0;
  // main.c is named twice but must yield a single file symbol.
  for (const auto& s : object.symbols()) files += s.storage_class == coff::CLASS_FILE;
  EXPECT_EQ(files, 2u);
}

// The debug server's loader reads what the assembler writes: lines (library
// code where the source file is absent), program words and variables.
TEST(Assembler, ObjectLoadsIntoTheDebugTables) {
  // The process id keeps concurrent runs apart, and remove_all clears leftovers from an earlier
  // run first.
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("m16as_loader_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "src");
  // main.c exists under src and wait.c does not, which is what source_missing reports below.
  std::ofstream(dir / "src" / "main.c") << "int main;\n";
  std::ofstream(dir / "src" / "regs.equ") << "06 PORTB\n";
  const auto object = assemble_ok(
      "        .file  \"main.c\"\n"
      "        .line  4\n"
      "        CALL   wait\n"
      "        .file  \"wait.c\"\n"
      "        .line  1\n"
      "wait:   CRET\n"
      "        .data\n"
      "        .org   0x21\n"
      "greet:  .db    7\n"
      "        .bss\n"
      "        .org   0x20\n"
      "count:  .ds    1\n");
  const std::string path = (dir / "prog.cof").string();
  m16::write_file_bytes(path, object.bytes());

  // The debug tables and settings are process-wide, so they are reset before loading and again at
  // the end of the test.
  icdserver::reset_debug_tables();
  icdserver::settings.sourceDir = (dir / "src").string();
  icdserver::load_debug_info(path.c_str());
  ASSERT_NE(icdserver::line_at_address(0), nullptr);
  EXPECT_STREQ(icdserver::line_at_address(0)->file, "main.c");
  EXPECT_EQ(icdserver::line_at_address(0)->line, 4u);
  EXPECT_EQ(icdserver::source_missing("main.c"), 0);
  ASSERT_NE(icdserver::line_at_address(1), nullptr);
  EXPECT_STREQ(icdserver::line_at_address(1)->file, "wait.c");
  EXPECT_EQ(icdserver::source_missing("wait.c"), 1);
  // The program words win over the data byte at the same number.
  EXPECT_EQ(icdserver::code_word_at(0), 0xD001u);
  EXPECT_EQ(icdserver::code_word_at(1), 0x0008u);
  EXPECT_EQ(icdserver::code_word_at(0x21), 7u);
  const auto* count = icdserver::find_variable(nullptr, "count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->address, 0x20);
  ASSERT_NE(icdserver::find_variable(nullptr, "greet"), nullptr);
  // PORTB is defined in regs.equ in the source directory, not in the assembled object.
  ASSERT_NE(icdserver::find_variable(nullptr, "PORTB"), nullptr);
  EXPECT_EQ(icdserver::find_variable(nullptr, "wait"), nullptr);  // code labels are no variables
  icdserver::reset_debug_tables();
  std::filesystem::remove_all(dir);
}

TEST(Assembler, ProcessorAndLineEnds) {
  // The uppercase name is accepted and reported in lowercase, and CRLF line ends still give
  // exactly two words.
  const auto object = assemble_ok(".processor QZ5T200\r\nNOP\r\nCRET\r\n");
  const auto built = object.build();
  ASSERT_NE(built->processor, nullptr);
  EXPECT_STREQ(m16::processor_name(built->processor, 0), "qz5t200");
  EXPECT_EQ(code_words(object).size(), 2u);
  const auto plain = assemble_ok("NOP").build();
  ASSERT_NE(plain->processor, nullptr);
  // Without a .processor directive the object names qz5r480.
  EXPECT_STREQ(m16::processor_name(plain->processor, 0), "qz5r480");
}

struct error_case {
  const char* source;
  // All expected lines joined together, each ending in a newline, compared whole with error_text.
  const char* errors;  ///< "LINE:COL: text" lines
};

// Columns are 1-based and point at the offending operand where there is one. Within a line, errors
// keep the order they were raised in, so the .global case lists 1:12 before 1:9.
const error_case errors[] = {
    {".org 0x8000", "1:6: address 0x8000 is out of range (0 to 0x7fff)\n"},
    {".data\n.org 0x10000", "2:6: address 0x10000 is out of range (0 to 0xffff)\n"},
    {".org later\nlater: NOP", "1:6: symbol 'later' must be defined before this line\n"},
    {".org 0x7fff\nNOP\nNOP", "3:1: program memory ends at word 0x7fff\n"},
    {".org 0x7fff\n.ds 2", "2:1: program memory ends at word 0x7fff\n"},
    {".data\n.org 0xffff\n.dw 1", "3:1: data memory ends at address 0xffff\n"},
    {"a: NOP\na: NOP", "2:1: 'a' is already defined on line 1\n"},
    {".equ a, 1\na: NOP", "2:1: 'a' is already defined on line 1\n"},
    {"NOP\n.org 0\n.dw 1, 2", "3:1: word 0 is already taken by line 1\n"},
    {".bss\n.org 0x20\n.ds 4\n.data\n.org 0x22\n.db 1", "6:1: data address 0x22 is already taken by line 3\n"},
    {".line 5", "1:1: .line needs a .file before it\n"},
    {".file \"a.c\"\n.line 0", "2:7: line number 0 is out of range (0x1 to 0xffff)\n"},
    {".file main", "1:7: .file takes a file name in double quotes\n"},
    {".file \"\"", "1:7: .file takes a file name in double quotes\n"},
    {".file \"a\\0b\"", "1:7: .file takes a file name in double quotes\n"},
    {".file \"main.c", "1:7: unterminated string\n"},
    {".db \"\\q\"", "1:6: unknown escape sequence '\\q'\n"},
    {".bss\n.db 1", "2:1: .bss holds no contents: reserve space with .ds\n"},
    {".dw \"x\"", "1:5: strings belong in .db\n"},
    {".db 256, -129", "1:5: byte 0x100 is out of range (-0x80 to 0xff)\n"},
    {".dw 0x10000", "1:5: word 0x10000 is out of range (-0x8000 to 0xffff)\n"},
    {".db", "1:1: .db takes one or more values\n"},
    {".global a, 3", "1:12: expected a symbol name\n1:9: 'a' is declared .global but never defined\n"},
    {".endfunc", "1:1: .endfunc without .func\n"},
    {".data\n.func f", "2:1: .func belongs in .code\n"},
    {".processor nosuch", "1:12: unknown processor 'nosuch'\n"},
    {".processor qz5r480\n.processor qz5t200", "2:1: .processor names a second processor\n"},
    {".bogus", "1:1: unknown directive '.bogus'\n"},
    {".data\nNOP", "2:1: instructions belong in .code, not in .data\n"},
    {".code 1", "1:7: .code takes no operands\n"},
    {".org", "1:1: .org takes one address\n"},
    {".org 1, 2", "1:9: .org takes one address\n"},
    {".equ 3, 4", "1:6: expected a symbol name\n"},
    {".ds #3", "1:5: expected size\n"},
    // Errors of both passes come out in line order.
    {"JMP nowhere\nXOR R4, 0\n.bogus", "1:5: undefined symbol 'nowhere'\n2:5: R4 cannot be used here: XOR Rn, f takes "
                                      "R0 to R3\n3:1: unknown directive '.bogus'\n"},
};

TEST(Assembler, ErrorMessages) {
  for (const error_case& c : errors) {
    // The time stamp does not matter here, as every case must fail and produce no object.
    const assembly result = assemble(c.source, 0);
    EXPECT_FALSE(result.object.has_value()) << c.source;
    EXPECT_EQ(error_text(result), c.errors) << c.source;
  }
}

TEST(Assembler, StopsAfterTooManyErrors) {
  std::string source;
  for (int i = 0; i < 300; ++i) source += "BAD\n";
  const assembly result = assemble(source, 0);
  ASSERT_EQ(result.errors.size(), MAX_ERRORS + 1);
  EXPECT_EQ(result.errors.back().message, "too many errors; stopping here");
  EXPECT_EQ(result.errors.back().where.line, MAX_ERRORS);
}

// Every run of consecutive addresses is a section, and an object holds at
// most 32767 of them.
TEST(Assembler, TooManySections) {
  std::string source = ".data\n";
  for (int i = 0; i < 32768; ++i) source += ".org " + std::to_string(2 * i) + "\n.db 0\n";
  const assembly result = assemble(source, 0);
  EXPECT_EQ(error_text(result),
            "65537:1: the object would need 32768 sections, one per run of consecutive addresses; it holds at most "
            "32767\n");
}

TEST(Assembler, DiagnosticFormat) {
  // The file name is prefixed and "error:" inserted before the message.
  EXPECT_EQ(format_diagnostic("demo.s", {{12, 5}, "unknown instruction 'FOO'"}),
            "demo.s:12:5: error: unknown instruction 'FOO'");
}

}  // namespace
}  // namespace m16as
