/*
 * Builds a small COFF object for one named processor and writes it under dir. It has one code
 * section at 0, a one-byte bss section at 0x20, main.c line entries and an external symbol
 * counter.
 */
#include "tests/support/sample_program.h"

#include <filesystem>

#include "objlib/coff_format.h"
#include "objlib/coff_writer.h"

namespace icdserver::testing {

std::string writeSampleProgram(const std::string& dir) {
  m16::coff_builder b;
  b.set_processor(m16::find_processor_by_name("qz5r480"));
  // main: CALL 3; JMP 0; NOP; count: INC 0x20; CRET
  const uint16_t code[] = {0xD003, 0xC000, 0x0000, 0x0B20, 0x0008};
  const int text = b.add_code_section(".text", 0, code);
  const int bss = b.add_bss_section(".bss", 0x20, 1);
  const uint32_t main_c = b.add_file_symbol("main.c");
  for (uint16_t i = 0; i < 5; ++i) b.add_line(text, main_c, static_cast<uint16_t>(10 + i), i);
  // counter sits at 0x20 and refers to the bss section by the index add_bss_section returned.
  b.add_symbol({"counter", 0x20, static_cast<int16_t>(bss), 0, 0, m16::coff::CLASS_EXTERNAL, {}});
  std::filesystem::create_directories(dir);
  const std::string path = (std::filesystem::path(dir) / "program.cof").string();
  m16::write_file_bytes(path, b.bytes());
  return path;
}

}  // namespace icdserver::testing
