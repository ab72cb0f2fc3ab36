// A large object for benchmarks: 32K program words, 20K line entries and 5K
// symbols (functions with auxiliary entries, and data variables).
#pragma once

#include <cstdint>
#include <vector>

namespace m16 {

std::vector<uint8_t> large_object_bytes();

}  // namespace m16
