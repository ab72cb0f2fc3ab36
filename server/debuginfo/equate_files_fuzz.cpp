// Fuzz target: any bytes as the contents of an equate file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/debuginfo/debug_tables.h"
#include "server/debuginfo/equate_files.h"

namespace {
volatile size_t sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  icdserver::load_equate_text("fuzz/input.equ", bytes);
  // Every record must be reachable and its texts terminated.
  size_t total = 0;
  for (const icdserver::variable_record* r = icdserver::variable_list; r != nullptr; r = r->next) {
    total += std::char_traits<char>::length(r->name) + std::char_traits<char>::length(r->module);
  }
  sink = total;
  icdserver::reset_debug_tables();
  return 0;
}
