// Small readers and writers of the values in DAP requests and answers:
// addresses as hexadecimal text, numbers as users and memory references
// write them, integer arguments.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace icddap {

/// "0x" and the value in at least digits hexadecimal digits: "0x0025".
std::string hex(uint32_t value, int digits);

/// A number as users and memory references write it: decimal, or
/// hexadecimal after 0x; a leading '-' allowed where min is negative. False
/// for other text or a value outside min..max.
bool parseNumber(std::string text, long min, long max, long& value);

/// An integer argument, fallback when it is absent, clamped to +-2^30;
/// throws json::type_error when it is present but no whole number.
long jsonInteger(const nlohmann::json& args, const char* key, long fallback);

}  // namespace icddap
