// Text helpers for byte strings in the GBK code page (936), the encoding of
// listings and of the converter's own texts.
//
// A byte from 0x81 to 0xFE followed by a valid second byte (0x40 to 0xFE, not
// 0x7F) is one double-byte character; every other byte is a character of its
// own. Searches never report a match that starts on the second byte of a
// double-byte character, so "_0" inside a Chinese comment is not a keyword.
// White space, CR, LF, TAB, '.', ';' and digits are below 0x40 and can never be
// second bytes, so trimming and removing them needs no look-back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::gbk {

constexpr bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
constexpr bool is_trail_byte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

/// True when a character starts at pos (pos at or past the end counts as a start).
bool char_starts_at(std::string_view text, size_t pos);

/// First occurrence of key at or after from that starts a character; npos if none.
size_t find(std::string_view text, std::string_view key, size_t from = 0);

inline bool contains(std::string_view text, std::string_view key) {
  return find(text, key) != std::string_view::npos;
}

/// Space, TAB, LF, VT, FF or CR.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string_view left_trim(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  return text.substr(i);
}

std::string_view trim(std::string_view text);

/// text without any occurrence of key: one pass from left to right,
/// occurrences do not overlap and what the removal joins is not searched again.
std::string remove_all(std::string_view text, std::string_view key);
/// The same, appended to *out.
void append_without(std::string* out, std::string_view text, std::string_view key);

/// text without any of the given single-byte characters (all below 0x40).
std::string remove_chars(std::string_view text, std::string_view chars);
/// The same, appended to *out.
void append_without_chars(std::string* out, std::string_view text, std::string_view chars);

/// UTF-8 form of a GBK text made of ASCII and the characters of the program's
/// own messages and labels; any other double-byte character becomes U+FFFD.
std::string to_utf8(std::string_view text);

}  // namespace tarnwick::gbk
