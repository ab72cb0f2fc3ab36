// Feeds arbitrary text to the assembler. Whatever it accepts must lay out as
// an object that the object library reads back without complaint.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "objlib/coff_reader.h"
#include "objlib/exit_trap.h"
#include "tools/m16as/assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const m16as::assembly result = m16as::assemble(text, 0);
  if (!result.object) return 0;
  const std::vector<uint8_t> bytes = result.object->bytes();
  m16::scoped_exit_trap trap;
  try {
    m16::read_object_bytes("fuzz.cof", bytes.data(), bytes.size());
  } catch (const m16::library_exit_error&) {
    std::fputs("the reader refused an object the assembler wrote\n", stderr);
    std::abort();
  }
  return 0;
}
