// A forward scanner over one protocol text, for the reply and event parsers:
// every read checks the length first and never moves past the end.
#pragma once

#include <cstdint>
#include <string_view>

namespace icdclient {

class TextScan {
 public:
  explicit TextScan(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  std::string_view rest() const { return text_.substr(pos_); }

  /// Consumes literal when the text continues with it.
  bool take(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal) {
      return false;
    }
    pos_ += literal.size();
    return true;
  }

  /// Hexadecimal digits of one case (1..8 of them, at least minDigits) into value.
  bool hex(uint32_t& value, bool upper, size_t minDigits = 1) {
    size_t digits = 0;
    uint32_t v = 0;
    while (pos_ + digits < text_.size()) {
      const char c = text_[pos_ + digits];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (!upper && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (upper && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        break;
      }
      if (digits == 8) {
        return false;  // wider than 32 bits
      }
      v = (v << 4) | static_cast<uint32_t>(d);
      ++digits;
    }
    if (digits == 0 || digits < minDigits) {
      return false;
    }
    pos_ += digits;
    value = v;
    return true;
  }

  /// A decimal integer as "%d" prints one: an optional '-' and digits, in range.
  bool decimal(int32_t& value) {
    size_t p = pos_;
    const bool negative = p < text_.size() && text_[p] == '-';
    if (negative) {
      ++p;
    }
    const size_t first = p;
    int64_t v = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
      v = v * 10 + (text_[p] - '0');
      if (v > 2147483648LL) {
        return false;
      }
      ++p;
    }
    if (p == first) {
      return false;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN) {
      return false;
    }
    value = static_cast<int32_t>(v);
    pos_ = p;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace icdclient
