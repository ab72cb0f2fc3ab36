/*
 * Builds a COFF object of fixed size and content through coff_builder and returns its bytes. It
 * holds one code section of 32K words, one bss section, and a file symbol with 20000 line entries.
 * Two section symbols follow, then generated function and variable symbols until the next symbol
 * index reaches 5000.
 */
#include "objlib/large_object.h"

#include <string>

#include "objlib/coff_format.h"
#include "objlib/coff_writer.h"

namespace m16 {

std::vector<uint8_t> large_object_bytes() {
  coff_builder b;
  b.set_processor(find_processor_by_name("qz5r480"));
  std::vector<uint16_t> words(32 * 1024);
  for (size_t i = 0; i < words.size(); ++i) {
    // The product wraps to 16 bits, so the words follow a stride of 7; word 1 is 0x9807.
    words[i] = static_cast<uint16_t>(0x9800 + i * 7);
  }
  const int code = b.add_code_section(".text", 0, words);
  const int bss = b.add_bss_section(".bss", 0x20, 0x400);
  const uint32_t file = b.add_file_symbol("src/a_rather_long_source_file_name.c");
  for (uint32_t l = 0; l < 20000; ++l) {
    b.add_line(code, file, static_cast<uint16_t>(1 + l / 2), l);
  }
  b.add_section_symbol(code);
  b.add_section_symbol(bss);
  while (b.next_symbol_index() < 5000) {
    const uint32_t n = b.next_symbol_index();
    // n is the index the next symbol takes; indexes divisible by 5 become external functions, and
    // the rest become static variables at 0x20 + n % 0x400 (n = 7 gives 0x27).
    if (n % 5 == 0) {
      b.add_symbol({"function_number_" + std::to_string(n), n, static_cast<int16_t>(code), 0,
                    coff::DERIVED_FUNCTION, coff::CLASS_EXTERNAL,
                    {coff_aux_def::raw({1, 2}), coff_aux_def::reference(n - 1, 0)}});
    } else {
      b.add_symbol({"v" + std::to_string(n), 0x20 + n % 0x400, static_cast<int16_t>(bss), 12, 0,
                    coff::CLASS_STATIC, {}});
    }
  }
  return b.bytes();
}

}  // namespace m16
