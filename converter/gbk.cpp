#include "converter/gbk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace tarnwick::gbk {

bool char_starts_at(std::string_view text, size_t pos) {
  if (pos == 0 || pos >= text.size()) return true;
  if (!is_trail_byte(static_cast<unsigned char>(text[pos]))) return true;
  // The run of possible lead bytes right before pos starts a character (the
  // byte before the run cannot be a lead byte), and its bytes pair up from
  // there; an odd run leaves its last byte as the lead of pos.
  size_t run = 0;
  while (run < pos && is_lead_byte(static_cast<unsigned char>(text[pos - 1 - run]))) ++run;
  return run % 2 == 0;
}

size_t find(std::string_view text, std::string_view key, size_t from) {
  if (key.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (key.size() > text.size()) return std::string_view::npos;
  const size_t last = text.size() - key.size();  // last possible start
  while (from <= last) {
    const void* hit = std::memchr(text.data() + from, key[0], last - from + 1);
    if (!hit) break;
    const size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (std::memcmp(text.data() + pos + 1, key.data() + 1, key.size() - 1) == 0 && char_starts_at(text, pos)) {
      return pos;
    }
    from = pos + 1;
  }
  return std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  text = left_trim(text);
  size_t n = text.size();
  while (n > 0 && is_space(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string remove_all(std::string_view text, std::string_view key) {
  std::string out;
  out.reserve(text.size());
  append_without(&out, text, key);
  return out;
}

void append_without(std::string* out, std::string_view text, std::string_view key) {
  if (key.empty()) {
    out->append(text);
    return;
  }
  size_t from = 0;
  for (;;) {
    const size_t pos = find(text, key, from);
    if (pos == std::string_view::npos) break;
    out->append(text.substr(from, pos - from));
    from = pos + key.size();
  }
  out->append(text.substr(from));
}

std::string remove_chars(std::string_view text, std::string_view chars) {
  std::string out;
  out.reserve(text.size());
  append_without_chars(&out, text, chars);
  return out;
}

void append_without_chars(std::string* out, std::string_view text, std::string_view chars) {
  auto listed = [chars](char c) {  // a loop: chars are one or two
    for (char listed_char : chars) {
      if (c == listed_char) return true;
    }
    return false;
  };
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (listed(text[i])) {
      out->append(text.substr(from, i - from));
      from = i + 1;
    }
  }
  out->append(text.substr(from));
}

namespace {

struct CharPair {
  uint16_t code;     // lead byte << 8 | trail byte
  const char* utf8;
};

// Every double-byte character of the program's own texts, sorted by code.
constexpr CharPair kChars[] = {
  {0xA1A3, "\xE3\x80\x82"},  // 。
  {0xA3BA, "\xEF\xBC\x9A"},  // ：
  {0xB1E0, "\xE7\xBC\x96"},  // 编
  {0xB3A3, "\xE5\xB8\xB8"},  // 常
  {0xB3A4, "\xE9\x95\xBF"},  // 长
  {0xB3C9, "\xE6\x88\x90"},  // 成
  {0xB3F6, "\xE5\x87\xBA"},  // 出
  {0xB4BF, "\xE7\xBA\xAF"},  // 纯
  {0xB4F2, "\xE6\x89\x93"},  // 打
  {0xB5C4, "\xE7\x9A\x84"},  // 的
  {0xB5D8, "\xE5\x9C\xB0"},  // 地
  {0xB6C8, "\xE5\xBA\xA6"},  // 度
  {0xB8F1, "\xE6\xA0\xBC"},  // 格
  {0xBBAF, "\xE5\x8C\x96"},  // 化
  {0xBBE3, "\xE6\xB1\x87"},  // 汇
  {0xBCFE, "\xE4\xBB\xB6"},  // 件
  {0xBDE2, "\xE8\xA7\xA3"},  // 解
  {0xBFAA, "\xE5\xBC\x80"},  // 开
  {0xC0C0, "\xE8\xA7\x88"},  // 览
  {0xC4BF, "\xE7\x9B\xAE"},  // 目
  {0xC4DA, "\xE5\x86\x85"},  // 内
  {0xC8DD, "\xE5\xAE\xB9"},  // 容
  {0xCABD, "\xE5\xBC\x8F"},  // 式
  {0xCBCE, "\xE5\xAE\x8B"},  // 宋
  {0xCCE5, "\xE4\xBD\x93"},  // 体
  {0xCDCB, "\xE9\x80\x80"},  // 退
  {0xCDEA, "\xE5\xAE\x8C"},  // 完
  {0xCEC4, "\xE6\x96\x87"},  // 文
  {0xCEDE, "\xE6\x97\xA0"},  // 无
  {0xCEF6, "\xE6\x9E\x90"},  // 析
  {0xCFEE, "\xE9\xA1\xB9"},  // 项
  {0xD0A7, "\xE6\x95\x88"},  // 效
  {0xD2D1, "\xE5\xB7\xB2"},  // 已
  {0xD2EC, "\xE5\xBC\x82"},  // 异
  {0xD6B7, "\xE5\x9D\x80"},  // 址
  {0xE4AF, "\xE6\xB5\x8F"},  // 浏
};

}  // namespace

std::string to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const char* utf8 = "\xEF\xBF\xBD";  // U+FFFD
    if (is_lead_byte(c) && i + 1 < text.size() && is_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
      const auto code = static_cast<uint16_t>(c << 8 | static_cast<unsigned char>(text[i + 1]));
      ++i;
      const auto* hit = std::lower_bound(std::begin(kChars), std::end(kChars), code,
                                         [](const CharPair& p, uint16_t v) { return p.code < v; });
      if (hit != std::end(kChars) && hit->code == code) utf8 = hit->utf8;
    }
    out.append(utf8);
  }
  return out;
}

}  // namespace tarnwick::gbk
