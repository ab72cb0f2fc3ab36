// Writes the demo object: the program of demo/src/main.c compiled by hand
// for the morvak16, with its line entries, variables and source file symbol.
//
//   word   code   instruction         source
//   0000   c010   JMP  0x010          (reset vector, no source)
//   0010   980a   MOV  R0, #0xa       main.c:14  limit = 10;
//   0011   5121   MOV  0x21, R0       main.c:14
//   0012   d014   CALL 0x014          main.c:16  bump();
//   0013   c012   JMP  0x012          main.c:15  for (;;)
//   0014   0b20   INC  0x20           main.c:9   counter++;
//   0015   0008   CRET                main.c:10
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "objlib/coff_writer.h"

namespace {

constexpr uint32_t COUNTER = 0x20;  // RAM addresses of the variables
constexpr uint32_t LIMIT = 0x21;
constexpr uint32_t MAIN = 0x0010;  // word addresses of the functions
constexpr uint32_t BUMP = 0x0014;

m16::coff_builder demo_object() {
  namespace coff = m16::coff;
  m16::coff_builder b;
  b.set_processor(m16::find_processor_by_name("qz5r480"));
  b.set_time_stamp(0x65000000);  // fixed, so that every build writes the same bytes

  const uint16_t reset_words[] = {static_cast<uint16_t>(0xC000 | MAIN)};
  const uint16_t text_words[] = {
      0x9800 | 10,                                  // MOV R0, #10
      static_cast<uint16_t>(0x5100 | LIMIT),        // MOV limit, R0
      static_cast<uint16_t>(0xD000 | BUMP),         // CALL bump
      static_cast<uint16_t>(0xC000 | (MAIN + 2)),   // JMP back to the call
      static_cast<uint16_t>(0x0B00 | COUNTER),      // INC counter
      0x0008,                                       // CRET
  };
  const int reset = b.add_code_section("reset", 0x0000, reset_words);
  const int text = b.add_code_section(".text", MAIN, text_words);
  const int bss = b.add_bss_section(".bss", COUNTER, 2);

  const uint32_t file = b.add_file_symbol("demo/src/main.c");
  const struct {
    uint32_t address;
    uint16_t line;
  } lines[] = {{MAIN, 14}, {MAIN + 1, 14}, {MAIN + 2, 16}, {MAIN + 3, 15}, {BUMP, 9}, {BUMP + 1, 10}};
  for (const auto& l : lines) {
    b.add_line(text, file, l.line, l.address);
  }

  b.add_section_symbol(reset);
  b.add_section_symbol(text);
  b.add_section_symbol(bss);
  b.add_symbol({"__reset", 0x0000, static_cast<int16_t>(reset), 0, 0, coff::CLASS_EXTERNAL, {}});
  // Functions: a function entry (its size in bytes at offset 4), then a
  // reference to the next function.
  const uint32_t main_index = b.next_symbol_index();
  const uint32_t bump_index = main_index + 3;
  b.add_symbol({"main", MAIN, static_cast<int16_t>(text), 0, coff::DERIVED_FUNCTION, coff::CLASS_EXTERNAL,
                {m16::coff_aux_def::raw({0, 0, 0, 0, 8, 0, 0, 0}), m16::coff_aux_def::reference(bump_index, 0)}});
  b.add_symbol({"bump", BUMP, static_cast<int16_t>(text), 0, coff::DERIVED_FUNCTION, coff::CLASS_EXTERNAL,
                {m16::coff_aux_def::raw({0, 0, 0, 0, 4, 0, 0, 0})}});
  constexpr uint32_t UNSIGNED_CHAR = 12;
  b.add_symbol({"counter", COUNTER, static_cast<int16_t>(bss), UNSIGNED_CHAR, 0, coff::CLASS_EXTERNAL, {}});
  b.add_symbol({"limit", LIMIT, static_cast<int16_t>(bss), UNSIGNED_CHAR, 0, coff::CLASS_EXTERNAL, {}});
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("usage: make_demo_object OUTPUT\n"
              "Writes the demo program's COFF object (new format, processor qz5r480) to OUTPUT.");
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: make_demo_object OUTPUT (see --help)\n", stderr);
    return 2;
  }
  try {
    m16::write_file_bytes(argv[1], demo_object().bytes());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_object: %s\n", e.what());
    return 1;
  }
  return 0;
}
