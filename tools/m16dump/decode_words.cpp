#include "tools/m16dump/decode_words.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/cli.h"
#include "objlib/disassembler.h"

namespace m16dump {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Room for the text of one word; decode_instruction cuts anything longer.
constexpr size_t TEXT_SIZE = 32;
// Longest line: four digits, the bar, every text character escaped, LF.
constexpr size_t LINE_BYTES = 4 + 1 + 2 * (TEXT_SIZE - 1) + 1;

// Writes "XXXX|TEXT\n" for word at out (at most LINE_BYTES bytes) and returns
// the end of the line. The line end that some texts carry is dropped; the
// rest is made printable on one line: backslash, TAB, CR and LF become \\,
// \t, \r and \n.
char* put_decoded_word(char* out, uint32_t word) {
  word &= 0xFFFF;
  char text[TEXT_SIZE];
  text[0] = '\0';
  m16::decode_instruction(word, text, sizeof text);
  for (size_t length = std::strlen(text); length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r');) {
    text[--length] = '\0';
  }
  *out++ = HEX_DIGITS[(word >> 12) & 0xF];
  *out++ = HEX_DIGITS[(word >> 8) & 0xF];
  *out++ = HEX_DIGITS[(word >> 4) & 0xF];
  *out++ = HEX_DIGITS[word & 0xF];
  *out++ = '|';
  for (const char* c = text; *c != '\0'; ++c) {
    switch (*c) {
      case '\\': *out++ = '\\'; *out++ = '\\'; break;
      case '\t': *out++ = '\\'; *out++ = 't'; break;
      case '\r': *out++ = '\\'; *out++ = 'r'; break;
      case '\n': *out++ = '\\'; *out++ = 'n'; break;
      default: *out++ = *c; break;
    }
  }
  *out++ = '\n';
  return out;
}

// The lines of the given words, in one buffer.
class decoded_lines {
 public:
  explicit decoded_lines(size_t words) : data_(std::make_unique_for_overwrite<char[]>(words * LINE_BYTES)) {}
  void add(uint32_t word) { size_ = static_cast<size_t>(put_decoded_word(data_.get() + size_, word) - data_.get()); }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// A program word in hexadecimal, with or without 0x: one to four digits after
// the prefix (leading zeros allowed), value at most 0xFFFF.
bool parse_word(const char* text, uint32_t* word) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text += 2;
  }
  if (*text == '\0') {
    return false;
  }
  uint32_t value = 0;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
    if (value > 0xFFFF) {
      return false;
    }
  }
  *word = value;
  return true;
}

// Writes all of out to standard output; false (with a message) if it could not.
bool write_out(const decoded_lines& out) {
  errno = 0;
  const size_t written = std::fwrite(out.data(), 1, out.size(), stdout);
  if (written != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "m16dump: cannot write the output: %s\n", errno != 0 ? std::strerror(errno) : "write error");
    return false;
  }
  return true;
}

}  // namespace

void print_decoded_word(std::FILE* out, uint32_t word) {
  char line[LINE_BYTES];
  const char* end = put_decoded_word(line, word);
  std::fwrite(line, 1, static_cast<size_t>(end - line), out);
}

int decode_words(int count, char** words) {
  if (count <= 0) {
    return m16cli::usage_error("m16dump", "--decode needs at least one WORD (hexadecimal, 0 to FFFF)");
  }
  // Every argument is checked before anything is printed: a bad word gives no
  // output at all, so a script never reads a partial list as a full one.
  std::vector<uint32_t> values;
  values.reserve(static_cast<size_t>(count));
  bool all_valid = true;
  for (int i = 0; i < count; ++i) {
    uint32_t word = 0;
    if (parse_word(words[i], &word)) {
      values.push_back(word);
    } else {
      std::fprintf(stderr, "m16dump: invalid word '%s': expected hexadecimal 0 to FFFF, with or without 0x\n",
                   words[i]);
      all_valid = false;
    }
  }
  if (!all_valid) {
    return m16cli::usage_hint("m16dump");
  }
  decoded_lines out(values.size());
  for (uint32_t word : values) {
    out.add(word);
  }
  return write_out(out) ? 0 : 1;
}

int decode_all_words() {
  // One buffer, one write: 65536 short lines go out without per-line stdio work.
  decoded_lines out(0x10000);
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    out.add(word);
  }
  return write_out(out) ? 0 : 1;
}

}  // namespace m16dump
