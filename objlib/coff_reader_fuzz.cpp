// Feeds arbitrary bytes to the COFF reader with the library's exit trapped.
// Whatever the reader accepts must also survive the writer: writing the object
// and reading it back must give the same bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "objlib/coff_reader.h"
#include "objlib/coff_writer.h"
#include "objlib/exit_trap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader reports on standard output; keep the fuzzer's output readable.
  static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)silenced;

  m16::scoped_exit_trap trap;
  try {
    const auto object = m16::read_object_bytes("fuzz.cof", data, size);
    const std::vector<uint8_t> written = m16::write_object_bytes(*object);
    const auto again = m16::read_object_bytes("fuzz.cof", written.data(), written.size());
    if (m16::write_object_bytes(*again) != written) {
      std::fputs("writing a read object twice gave different bytes\n", stderr);
      std::abort();
    }
  } catch (const m16::library_exit_error&) {
    // A malformed file: reported and refused, as it should be.
  }
  return 0;
}
