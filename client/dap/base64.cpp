/*
 * Base64 encoding turns each group of three bytes into four alphabet characters and pads a short
 * last group with '='. Decoding accumulates six bits per character and emits a byte each time
 * eight or more are held. It skips whitespace, counts '=' and refuses any other character or data
 * after padding.
 */
#include "client/dap/base64.h"

#include <cstdint>

namespace icddap {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // n is the number of bytes in this group, 1 to 3; missing bytes count as zero and n+1
    // characters are output, the rest '='. E.g. "\x04" alone gives "BA==".
    const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) {
      v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
    }
  }
  return out;
}

bool base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  uint32_t v = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int d = digit(c);
    if (d < 0 || padding > 0) return false;
    // Masking to 24 bits keeps v from growing; only the bits not yet emitted are used.
    v = (v << 6 | static_cast<uint32_t>(d)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return padding <= 2;
}

}  // namespace icddap
