/*
 * Turns an assembler listing into a CR LF output text. The listing is split into lines, and the
 * .radix and .include header lines are copied. Body lines are then walked in order, opening named
 * blocks and writing each line that starts with "00" under its block's Addr_/Enter_ labels. A
 * closing table lists every block that has code, with its start address and its length in bytes.
 * Searches step over two-byte characters, so a key never matches from inside one.
 */
#include "converter/conversion_model.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tarnwick::model {

namespace {

constexpr size_t npos = std::string::npos;

// This is the range of a GBK two-byte character's first byte, 0x81 to 0xFE.
bool is_lead(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x81 && u <= 0xFE;
}
bool is_trail(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x40 && u <= 0xFE && u != 0x7F;
}
// Bytes of the character at i: 2 for a lead byte with a valid second byte.
size_t char_size(const std::string& text, size_t i) {
  // A lead byte at the end of the text, or one followed by a byte that is not a valid trail,
  // counts as a single byte.
  return is_lead(text[i]) && i + 1 < text.size() && is_trail(text[i + 1]) ? 2 : 1;
}

// Walks the text character by character from its start.
size_t find(const std::string& text, const std::string& key) {
  // Stepping by whole characters means the second byte of a two-byte character is never taken as a
  // match start; for the bytes 0x81 0x61, searching for "a" finds nothing.
  for (size_t i = 0; i < text.size(); i += char_size(text, i)) {
    if (text.compare(i, key.size(), key) == 0) return i;
  }
  return npos;
}
bool contains(const std::string& text, const std::string& key) { return find(text, key) != npos; }

// The key is removed wherever it begins on a character boundary; other characters are copied
// whole.
std::string remove_all(const std::string& text, const std::string& key) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, key.size(), key) == 0) {
      i += key.size();
    } else {
      const size_t n = char_size(text, i);
      out += text.substr(i, n);
      i += n;
    }
  }
  return out;
}

// This works byte by byte, unlike find and remove_all.
std::string remove_chars(const std::string& text, const std::string& chars) {
  std::string out;
  for (char c : text) {
    if (chars.find(c) == npos) out += c;
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string left_trim(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  return text.substr(i);
}

std::string trim(const std::string& text) {
  std::string out = left_trim(text);
  while (!out.empty() && is_space(out.back())) out.pop_back();
  return out;
}

// Only a single trailing LF is removed; lines_of has already turned CR LF into LF.
std::string without_end(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Text as a text-mode stream writes it: each LF becomes CR LF.
std::string text_mode(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool begins_with_00(const std::string& line) { return line.compare(0, 2, "00") == 0; }

// CR LF becomes LF; then a line ends after its LF or after 4094 characters.
std::vector<std::string> lines_of(std::string_view listing) {
  std::string text;
  for (size_t i = 0; i < listing.size(); ++i) {
    if (listing[i] == '\r' && i + 1 < listing.size() && listing[i + 1] == '\n') continue;
    text += listing[i];
  }
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    line += c;
    if (c == '\n' || line.size() == 4094) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Surrounding spaces and an optional 0x or 0X prefix are dropped, so "0x00A1" gives 161. Any
// character that is not a digit or a letter makes the result 0.
uint64_t hex_value(const std::string& address) {
  std::string text = trim(address);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  uint64_t value = 0;
  for (char c : text) {
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    value = value * 16 + digit;
  }
  return value;
}

// header_written turns true when the block's first code line is written. Before that, only the
// first ";\t.line" note is held in note. start stays -1 until a code line supplies an address, and
// words counts the code lines.
struct Block {
  std::string name;
  bool header_written = false;
  bool note_pending = false;
  std::string note;
  int64_t start = -1;
  uint64_t words = 0;
};

// A single forward pass: at_ is the read cursor over lines_, out_ collects the output, and the
// last entry of blocks_ is the block that new lines belong to.
class Model {
 public:
  explicit Model(std::string_view listing) : lines_(lines_of(listing)) {}

  ModelResult run() {
    ModelResult result;
    out_ = "\r\n\r\n\r\n";
    std::string line;
    bool included = false;
    // .radix lines are copied but keep the scan going; the first .include line ends the header. If
    // there is no .include, every line is used up here and no body is processed.
    while (!included && next(&line)) {
      const bool radix = contains(line, ".radix");
      if (radix || contains(line, ".include") || contains(line, ".INCLUDE")) {
        out_ += " " + left_trim(without_end(line)) + "\r\n";
        included = !radix;
      }
    }
    // This opening block takes any code that comes before the first named block. The table loop
    // starts at index 1, so this block is never listed.
    start_block("ParseEnter");
    if (included) {
      while (next(&line)) {
        if (!body_line(line)) {
          // A format error still returns the output written up to that point.
          result.format_error = true;
          result.output = out_;
          return result;
        }
      }
    }
    out_ += "\r\n\t.end\r\n";
    for (size_t i = 1; i < blocks_.size(); ++i) {
      const Block& b = blocks_[i];
      if (b.words == 0) continue;
      char numbers[96];
      // The length is twice the word count, with at least four hex digits; for example, 5 code
      // lines from 0x0100 print a start of 0x0100 and a length of 0x000a.
      std::snprintf(numbers, sizeof numbers, ",\t\t\t\t\xB5\xD8\xD6\xB7:0x%.4llx,\t\xB3\xA4\xB6\xC8:0x%.4llx\r\n",
                    static_cast<unsigned long long>(b.start), static_cast<unsigned long long>(2 * b.words));
      out_ += b.name + numbers;
    }
    result.output = out_;
    return result;
  }

 private:
  bool next(std::string* line) {
    if (at_ == lines_.size()) return false;
    *line = lines_[at_++];
    return true;
  }

  Block& block() { return blocks_.back(); }
  void start_block(const std::string& name) {
    blocks_.emplace_back();
    blocks_.back().name = name;
  }

  // The checks run in order and the first match wins; for example, a line with "fun." and ".code"
  // opens a block even if it also contains "0x". The function fails only when a bare .code line
  // has no following line.
  bool body_line(std::string line) {
    for (;;) {
      const bool code = contains(line, ".code");
      if ((contains(line, "fun.") || contains(line, "func.")) && code) {
        std::string name = remove_all(left_trim(line), "func.");
        name = remove_all(name, "fun.");
        name = remove_all(name, "\t.code");
        start_block(remove_chars(name, "\r\n"));
      } else if (contains(line, ".ORG") || contains(line, ".org")) {
        std::string name = remove_all(left_trim(line), ".ORG.");
        name = remove_all(name, ".org");
        start_block(remove_chars(name, "\r\n"));
      } else if (contains(line, ";\t.line")) {
        const std::string note = left_trim(line);
        // Once the header is written, notes go straight to the output. Before it, the first note
        // waits for code_line, and later notes are dropped.
        if (block().header_written) {
          out_ += text_mode(note);
        } else if (!block().note_pending) {
          block().note = note;
          block().note_pending = true;
        }
      } else if (begins_with_00(line)) {
        code_line(line);
      } else if (contains(line, "BANKSEL")) {
        if (block().header_written) out_ += "; " + text_mode(line);
      } else if (contains(line, "_0") && contains(line, "_DS_")) {
        if (block().header_written) out_ += left_trim(without_end(line)) + block().name + "\r\n";
      } else if (code && contains(line, "0x")) {
        std::string name = line.substr(0, find(line, ".code"));
        name = left_trim(remove_chars(name, "\t"));
        name = remove_all(name, "func.");
        name = remove_all(name, "\t.code");
        start_block(remove_chars(name, "\r\n"));
      } else if (code) {
        std::string ahead;
        if (!next(&ahead)) return false;
        if (contains(ahead, ";") || contains(ahead, ".") || begins_with_00(ahead)) {
          line = ahead;
          continue;
        }
        std::string name = remove_all(left_trim(ahead), "func.");
        name = remove_all(name, "\t.code");
        start_block(remove_chars(name, "\r\n"));
      } else if (contains(line, "fun._") || contains(line, "func._")) {
        std::string name = remove_all(line, "func._");
        name = left_trim(remove_all(name, "fun._"));
        name = remove_all(name, "func.");
        name = remove_all(name, "\t.code");
        start_block(remove_chars(name, "\r\n"));
      } else if (contains(line, ".config")) {
        // A .config line and the two lines after it produce no output.
        std::string skipped;
        if (next(&skipped)) next(&skipped);
      } else if (contains(line, "cinit")) {
        start_block("Ccinit");
      } else if (contains(line, "_sartup_") || contains(line, "_startup_")) {
        start_block("_startup_Cal");
      }
      return true;
    }
  }

  // The first six characters are the hex address, so a line starting "000010" gives "0x000010" and
  // a start of 16. After the address, the following six characters are dropped once leading spaces
  // are trimmed. If the rest is longer than 24 characters, the character at index 24 becomes ';'.
  // The address is then appended as a trailing comment.
  void code_line(const std::string& line) {
    const std::string address = "0x" + line.substr(0, 6);
    ++block().words;
    if (block().start == -1) block().start = static_cast<int64_t>(hex_value(address));
    std::string text = left_trim(line.substr(std::min<size_t>(6, line.size())));
    text = text.substr(std::min<size_t>(6, text.size()));
    if (text.size() > 24) text[24] = ';';
    text = remove_chars(text + "\t\t;" + address, "\r\n");
    // The first code line of a block writes the block's labels and any pending note ahead of it.
    if (!block().header_written) {
      out_ += "Addr_" + block().name + "\t.org\t" + text_mode(address) + "\r\n";
      out_ += "Enter_" + block().name + "\r\n";
      if (block().note_pending) {
        out_ += text_mode(block().note);
        block().note_pending = false;
      }
      block().header_written = true;
    }
    out_ += text + "\r\n";
  }

  std::vector<std::string> lines_;
  size_t at_ = 0;
  std::string out_;
  std::vector<Block> blocks_;
};

}  // namespace

ModelResult convert(std::string_view listing) { return Model(listing).run(); }

}  // namespace tarnwick::model
