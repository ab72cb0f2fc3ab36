/*
 * Formats and parses the numbers in DAP messages: hex renders fixed-width hexadecimal text,
 * parseNumber reads signed decimal or 0x-prefixed text and checks it against a range, and
 * jsonInteger reads an optional integer argument and clamps it.
 */
#include "client/dap/request_args.h"

#include <cctype>
#include <cstdio>

namespace icddap {

std::string hex(uint32_t value, int digits) {
  char text[16];
  // hex(0x25, 4) gives "0x0025"; wider values are shown in full, not cut to the given digits.
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

bool parseNumber(std::string text, long min, long max, long& value) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  int base = 10;
  // At least one character must follow "0x", so a bare "0x" stays base 10 and fails at the 'x'.
  if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  // At most 8 digits are allowed, which keeps v within range of long before the min/max check;
  // "-0x10" yields -16.
  if (at >= text.size() || text.size() - at > 8) return false;
  long v = 0;
  for (; at < text.size(); ++at) {
    const int c = std::tolower(static_cast<unsigned char>(text[at]));
    const int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * base + d;
  }
  v = negative ? -v : v;
  if (v < min || v > max) return false;
  value = v;
  return true;
}

long jsonInteger(const nlohmann::json& args, const char* key, long fallback) {
  using nlohmann::json;
  if (!args.contains(key)) return fallback;
  if (!args[key].is_number_integer()) throw json::type_error::create(302, std::string(key) + " must be a whole number", nullptr);
  const long long v = args[key].get<long long>();
  // Values outside ±0x40000000 are pinned to the nearer bound.
  return v < -0x40000000LL ? -0x40000000L : v > 0x40000000LL ? 0x40000000L : static_cast<long>(v);
}

}  // namespace icddap
