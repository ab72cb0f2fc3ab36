#include "converter/listing_converter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/file_io.h"
#include "converter/gbk.h"
#include "converter/write_behind.h"

namespace tarnwick {

namespace {

using gbk::contains;

// ---- Output ------------------------------------------------------------------

// Copies size bytes of listing text to an output place with room for at
// least max(size, 64) bytes. A listing line is followed by 64 readable bytes
// (ListingLine), so a short text moves as one block of 64 in place of a call
// whose branches on the size would go astray with every other line.
inline void copy_listing_text(char* to, const char* from, size_t size) {
  if (size <= 64) {
    // Four moves of 16 (one memcpy of 64 may become a slow string move).
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 16);
    std::memcpy(to + 32, from + 32, 16);
    std::memcpy(to + 48, from + 48, 16);
  } else {
    std::memcpy(to, from, size);
  }
}

// Collects output bytes and hands them to the sink in large pieces, or to a
// writer thread that writes one buffer while the next one fills. A failed
// write is remembered; everything after it is dropped.
class Output {
 public:
  Output(ByteSink& sink, size_t capacity, bool write_behind)
      : sink_(sink), capacity_(std::max(capacity, MIN_CAPACITY)) {
    if (write_behind) {
      // Three buffers: one filling, one being written, one waiting, so that
      // neither side waits for the other when their speeds vary a little.
      behind_ = std::make_unique<WriteBehind>(sink, capacity_, 3);
      if (behind_->running()) {
        buffer_ = behind_->take();
      } else {
        behind_.reset();
      }
    }
    if (!buffer_) {
      own_buffer_ = std::make_unique<char[]>(capacity_);
      buffer_ = own_buffer_.get();
    }
  }

  /// Enough for any one code line written through reserve.
  static constexpr size_t MIN_CAPACITY = 2 * ListingReader::MAX_PIECE;

  void put(std::string_view bytes) {
    if (bytes.empty()) return;  // its data may be null
    if (bytes.size() <= capacity_ - used_) {
      std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      put_large(bytes);
    }
  }

  void put(char c) {
    if (used_ == capacity_) flush();
    if (used_ < capacity_) buffer_[used_++] = c;
  }

  /// Listing text whose LF (a line end) is written as CR LF.
  void put_listing(std::string_view bytes) {
    for (size_t lf; (lf = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(lf + 1)) {
      put(bytes.substr(0, lf));
      put("\r\n");
    }
    put(bytes);
  }

  /// Text of a piece without its lone CRs (a piece holds no LF).
  void put_without_cr(std::string_view bytes) {
    if (bytes.empty()) return;
    while (const void* cr = std::memchr(bytes.data(), '\r', bytes.size())) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - bytes.data());
      put(bytes.substr(0, at));
      bytes.remove_prefix(at + 1);
    }
    put(bytes);
  }

  /// A short text without any CR or LF.
  void put_without_line_ends(std::string_view bytes) {
    for (char c : bytes) {
      if (c != '\r' && c != '\n') put(c);
    }
  }

  /// Text of a listing line (which is followed by 64 readable bytes, see
  /// ListingLine) and, when end is set, CR LF.
  void put_line_text(std::string_view text, bool end) {
    char* to = reserve(std::max<size_t>(text.size(), 64) + 2);
    copy_listing_text(to, text.data(), text.size());
    to += text.size();
    std::memcpy(to, "\r\n", 2);
    commit(to + (end ? 2 : 0));
  }

  /// A piece of the listing as read, its line end written as CR LF.
  void put_line(const ListingLine& line) { put_line_text(line.text, line.has_end); }

  /// Room for size bytes (at most the capacity) at the returned place; commit
  /// what was written there.
  char* reserve(size_t size) {
    if (size > capacity_ - used_) flush();
    return buffer_ + used_;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_); }

  /// Hands the collected bytes on; false once a write has failed.
  bool flush() {
    if (used_ > 0 && !failed_) {
      if (behind_) {
        behind_->hand_over(buffer_, used_);
        buffer_ = behind_->take();
        failed_ = behind_->failed();
      } else {
        failed_ = !sink_.write(buffer_, used_);
      }
    }
    used_ = 0;
    return !failed_;
  }

  /// Hands the collected bytes on and waits until everything is written;
  /// false when any write failed.
  bool finish() {
    flush();
    if (behind_ && !behind_->drain()) failed_ = true;
    return !failed_;
  }

  bool failed() const { return failed_; }

 private:
  void put_large(std::string_view bytes) {
    while (!bytes.empty() && !failed_) {
      if (used_ == capacity_) flush();
      const size_t n = std::min(bytes.size(), capacity_ - used_);
      std::memcpy(buffer_ + used_, bytes.data(), n);
      used_ += n;
      bytes.remove_prefix(n);
    }
  }

  ByteSink& sink_;
  size_t capacity_;
  std::unique_ptr<char[]> own_buffer_;
  std::unique_ptr<WriteBehind> behind_;
  char* buffer_ = nullptr;  // own_buffer_, or one of the writer's buffers
  size_t used_ = 0;
  bool failed_ = false;
};

// ---- Summary -----------------------------------------------------------------

// The summary lines of finished blocks, kept until ".end" is written: in memory
// up to a limit, then in a temporary file.
class Summary {
 public:
  explicit Summary(size_t memory_limit) : limit_(memory_limit) {}
  ~Summary() {
    if (spill_) std::fclose(spill_);
  }
  Summary(const Summary&) = delete;
  Summary& operator=(const Summary&) = delete;

  void add(std::string_view name, uint64_t start, uint64_t length) {
    if (failed_) return;
    // "%s,\t\t\t\t地址:0x%0.4x,\t长度:0x%0.4x\r\n" (the '0' flag means nothing
    // next to a precision).
    memory_.append(name).append(",\t\t\t\t" "\xB5\xD8\xD6\xB7" ":0x");
    append_hex(start);
    memory_.append(",\t" "\xB3\xA4\xB6\xC8" ":0x");
    append_hex(length);
    memory_.append("\r\n");
    if (memory_.size() <= limit_) return;
    if (!spill_) {
      spill_ = open_temp_file(&reason_);
      if (!spill_) {
        failed_ = true;
        return;
      }
    }
    write_spill(memory_);
    memory_.clear();
  }

  /// Appends every summary line to out; false when the temporary file failed.
  bool write_to(Output& out) {
    if (failed_) return false;
    if (spill_) {
      write_spill(memory_);
      memory_.clear();
      if (failed_) return false;
      if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) return fail(errno);
      char chunk[1 << 16];
      for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, spill_);
        out.put(std::string_view(chunk, got));
        if (got < sizeof chunk) break;
      }
      if (std::ferror(spill_)) return fail(errno);
    }
    out.put(memory_);
    return true;
  }

  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }

 private:
  /// Lower-case hexadecimal with at least four digits, as "%.4llx" has it.
  void append_hex(uint64_t value) {
    char digits[16];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value != 0);
    while (n < 4) digits[n++] = '0';
    while (n > 0) memory_.push_back(digits[--n]);
  }

  void write_spill(std::string_view bytes) {
    if (!failed_ && std::fwrite(bytes.data(), 1, bytes.size(), spill_) != bytes.size()) fail(errno);
  }

  bool fail(int error) {
    failed_ = true;
    reason_ = error_text(error);
    return false;
  }

  size_t limit_;
  std::string memory_;
  std::FILE* spill_ = nullptr;
  bool failed_ = false;
  std::string reason_;
};

// ---- Texts of block names ------------------------------------------------------

constexpr std::string_view kLineEnds = "\r\n";

// The steps of the clean-ups that make block names. Each step reads the text
// so far and writes the next into the other of two buffers, which keep their
// room from one block to the next.
class CleanUp {
 public:
  /// Starts from a line with its line end, as the clean-ups see it.
  CleanUp& line(const ListingLine& line) {
    text_.assign(line.text);
    if (line.has_end) text_.push_back('\n');
    return *this;
  }
  CleanUp& left_trim() { return next(gbk::left_trim(text_)); }
  /// Removes every occurrence of key (see gbk::remove_all).
  CleanUp& remove(std::string_view key) {
    if (gbk::find(text_, key) == std::string_view::npos) return *this;
    other_.clear();
    gbk::append_without(&other_, text_, key);
    text_.swap(other_);
    return *this;
  }
  /// Removes every one of the given single-byte characters (all below 0x40).
  CleanUp& remove_chars(std::string_view chars) {
    other_.clear();
    gbk::append_without_chars(&other_, text_, chars);
    text_.swap(other_);
    return *this;
  }
  /// Keeps only the text before the first occurrence of key.
  CleanUp& keep_before(std::string_view key) {
    text_.resize(std::min(text_.size(), gbk::find(text_, key)));
    return *this;
  }
  std::string_view text() const { return text_; }

 private:
  CleanUp& next(std::string_view text) {
    other_.assign(text);
    text_.swap(other_);
    return *this;
  }

  std::string text_;
  std::string other_;
};

// Clean-up F (rule 1).
std::string_view name_from_function_code(CleanUp& c, const ListingLine& line) {
  return c.line(line).left_trim().remove("func.").remove("fun.").remove("\t.code").remove_chars(kLineEnds).text();
}

// Clean-up O (rule 2).
std::string_view name_from_org(CleanUp& c, const ListingLine& line) {
  return c.line(line).left_trim().remove(".ORG.").remove(".org").remove_chars(kLineEnds).text();
}

// Clean-up A (rule 7).
std::string_view name_from_addressed_code(CleanUp& c, const ListingLine& line) {
  return c.line(line)
      .keep_before(".code")
      .remove_chars("\t")
      .left_trim()
      .remove("func.")
      .remove("\t.code")
      .remove_chars(kLineEnds)
      .text();
}

// Clean-up L (rule 8, a label after a ".code" line).
std::string_view name_from_label(CleanUp& c, const ListingLine& line) {
  return c.line(line).left_trim().remove("func.").remove("\t.code").remove_chars(kLineEnds).text();
}

// Clean-up U (rule 9).
std::string_view name_from_underscore_function(CleanUp& c, const ListingLine& line) {
  return c.line(line)
      .remove("func._")
      .remove("fun._")
      .left_trim()
      .remove("func.")
      .remove("\t.code")
      .remove_chars(kLineEnds)
      .text();
}

// Value of an address text: white space trimmed, one "0x" or "0X" dropped,
// then digits 0-9 and letters A-Z / a-z (10 to 35) in base 16; 0 when any other
// character is left.
int64_t address_value(std::string_view text) {
  text = gbk::trim(text);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return 0;
    }
    value = value * 16 + digit;
  }
  // Address texts have at most six digits; longer ones stay defined.
  return static_cast<int64_t>(value & 0x7FFFFFFFFFFFFFFF);
}

bool begins_with_00(std::string_view text) { return text.size() >= 2 && text[0] == '0' && text[1] == '0'; }

// The keywords of the body rules that contain a '.', found in one pass over the
// line's dots. A match that starts at '.' or ';' is always at a character
// start (neither can be a second byte); "fun" and "func" are checked.
struct DotKeywords {
  bool code = false;            // ".code"
  bool org = false;             // ".ORG" or ".org"
  bool line_note = false;       // ";\t.line"
  bool config = false;          // ".config"
  bool function = false;        // "fun." or "func."
  bool function_under = false;  // "fun._" or "func._"
};

// Inlined into the rule table (left to itself the compiler may not, and the
// call costs as much as the search on the notes that make a fifth of a
// listing).
[[gnu::always_inline]] inline DotKeywords find_dot_keywords(const ListingLine& line) {
  DotKeywords k;
  if (!line.has_dot) return k;
  const std::string_view text = line.text;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // The dots among the first 64 bytes come from the reader's mask; beyond
  // that (long lines only) they are searched for.
  uint64_t mask = line.dot_mask;
  const char* far = text.size() > 64 ? begin + 64 : end;
  for (;;) {
    const char* dot;
    if (mask != 0) {
      dot = begin + __builtin_ctzll(mask);
      mask &= mask - 1;
    } else {
      dot = far < end ? static_cast<const char*>(std::memchr(far, '.', static_cast<size_t>(end - far))) : nullptr;
      if (!dot) break;
      far = dot + 1;
    }
    const size_t after = static_cast<size_t>(end - dot - 1);
    const char* a = dot + 1;
    switch (after == 0 ? '\0' : a[0]) {
      case 'c':
        if (after >= 4 && a[1] == 'o' && a[2] == 'd' && a[3] == 'e') {
          k.code = true;
        } else if (after >= 6 && a[1] == 'o' && a[2] == 'n' && a[3] == 'f' && a[4] == 'i' && a[5] == 'g') {
          k.config = true;
        }
        break;
      case 'O':
        if (after >= 3 && a[1] == 'R' && a[2] == 'G') k.org = true;
        break;
      case 'o':
        if (after >= 3 && a[1] == 'r' && a[2] == 'g') k.org = true;
        break;
      case 'l':
        if (after >= 4 && a[1] == 'i' && a[2] == 'n' && a[3] == 'e' && dot - begin >= 2 && dot[-2] == ';' &&
            dot[-1] == '\t') {
          k.line_note = true;
        }
        break;
      default:
        break;
    }
    // "fun." or "func." right before the dot, starting a character.
    const size_t at = static_cast<size_t>(dot - begin);
    size_t word = 0;
    if (at >= 3 && dot[-3] == 'f' && dot[-2] == 'u' && dot[-1] == 'n') word = 3;
    if (at >= 4 && dot[-4] == 'f' && dot[-3] == 'u' && dot[-2] == 'n' && dot[-1] == 'c') word = 4;
    if (word != 0 && gbk::char_starts_at(text, at - word)) {
      k.function = true;
      if (after >= 1 && a[0] == '_') k.function_under = true;
    }
  }
  return k;
}

// Calls found(i) for every i where text[i] is one of the three letters, in
// order, while it returns true: a few compares per 16 bytes instead of a
// search per letter.
template <class Found>
void for_each_letter(std::string_view text, char l0, char l1, char l2, Found found) {
  const char* const p = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i c0 = _mm_set1_epi8(l0), c1 = _mm_set1_epi8(l1), c2 = _mm_set1_epi8(l2);
    auto letters = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c1)), _mm_cmpeq_epi8(v, c2));
      return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    for (; i + 16 <= n; i += 16) {
      for (unsigned m = letters(i); m != 0; m &= m - 1) {
        if (!found(i + static_cast<unsigned>(__builtin_ctz(m)))) return;
      }
    }
    if (i < n) {
      // The last 16 bytes, without those already seen.
      const size_t last = n - 16;
      for (unsigned m = letters(last) >> (i - last) << (i - last); m != 0; m &= m - 1) {
        if (!found(last + static_cast<unsigned>(__builtin_ctz(m)))) return;
      }
      return;
    }
  }
#endif
  for (; i < n; ++i) {
    if ((p[i] == l0 || p[i] == l1 || p[i] == l2) && !found(i)) return;
  }
}

// The keywords of rules 5, 6, 11 and 12, found in one pass over the places of
// their first letters; a match must start a character. Once "BANKSEL" is
// found (rule 5 comes first) the others do not matter and are not looked for.
struct LetterKeywords {
  bool banksel = false;  // "BANKSEL"
  bool zero = false;     // "_0"
  bool data = false;     // "_DS_"
  bool cinit = false;    // "cinit"
  bool startup = false;  // "_sartup_" or "_startup_"
};

LetterKeywords find_letter_keywords(std::string_view text) {
  LetterKeywords k;
  auto key_at = [text](size_t i, std::string_view key) {
    return text.size() - i >= key.size() && std::memcmp(text.data() + i, key.data(), key.size()) == 0 &&
           gbk::char_starts_at(text, i);
  };
  for_each_letter(text, 'B', '_', 'c', [&](size_t i) {
    if (text[i] == 'B') {
      k.banksel = key_at(i, "BANKSEL");
    } else if (text[i] == 'c') {
      k.cinit = k.cinit || key_at(i, "cinit");
    } else {
      k.zero = k.zero || key_at(i, "_0");
      k.data = k.data || key_at(i, "_DS_");
      k.startup = k.startup || key_at(i, "_sartup_") || key_at(i, "_startup_");
    }
    return !k.banksel;
  });
  return k;
}

// ---- The conversion --------------------------------------------------------------

class Conversion {
 public:
  Conversion(ListingReader& reader, ByteSink& sink, const StreamOptions& options)
      : reader_(reader), out_(sink, options.write_buffer, options.write_behind), summary_(options.summary_memory) {
    block_.name = "ParseEnter";
    block_.first = true;
    block_.note.reserve(ListingReader::MAX_PIECE);
  }

  StreamStatus run();
  const std::string& temp_reason() const { return summary_.reason(); }

 private:
  struct Block {
    std::string name;
    bool header_written = false;
    bool note_pending = false;
    std::string note;  // left-trimmed source-line note, without its line end
    bool note_has_end = false;
    int64_t start = -1;
    uint64_t words = 0;
    bool first = false;  // the "ParseEnter" block, never summarised
  };

  // The functions that every code line goes through are inlined into the
  // body loop; the rule table and everything rarer stay out of line.
  [[gnu::always_inline]] inline bool next(ListingLine* line);
  bool stopped() const { return read_failed_ || out_.failed() || summary_.failed(); }
  void header_line(const ListingLine& line);
  [[gnu::always_inline]] inline bool body_line(const ListingLine& line);
  bool body_rules(const ListingLine& first);
  void start_block(std::string_view name);
  void finish_block();
  void source_note(const ListingLine& line);
  [[gnu::always_inline]] inline void code_line(const ListingLine& line);
  void start_code(std::string_view text);
  void code_line_in_full(const ListingLine& line);
  void write_block_header(std::string_view address);

  static constexpr size_t kColumn = 6;    // the address column, and the code word column after it
  static constexpr size_t kComment = 24;  // instruction characters kept before the ';'

  ListingReader& reader_;
  Output out_;
  Summary summary_;
  Block block_;
  CleanUp clean_up_;
  bool read_failed_ = false;
};

bool Conversion::next(ListingLine* line) {
  switch (reader_.next(line)) {
    case ListingReader::Status::line:
      return true;
    case ListingReader::Status::end:
      return false;
    case ListingReader::Status::failed:
      break;
  }
  read_failed_ = true;
  return false;
}

StreamStatus Conversion::run() {
  out_.put("\r\n\r\n\r\n");

  // Header phase: ".radix" lines, then the first include line; nothing else.
  ListingLine line;
  bool included = false;
  while (!included && !stopped() && next(&line)) {
    if (contains(line.text, ".radix")) {
      header_line(line);
    } else if (contains(line.text, ".include") || contains(line.text, ".INCLUDE")) {
      header_line(line);
      included = true;
    }
  }

  bool format_error = false;
  if (included) {
    while (!stopped() && next(&line)) {
      if (!body_line(line)) {
        format_error = !read_failed_;
        break;
      }
    }
  }
  if (read_failed_) return StreamStatus::read_failed;
  if (summary_.failed()) return StreamStatus::temp_failed;
  if (format_error) return out_.finish() ? StreamStatus::format_error : StreamStatus::write_failed;

  out_.put("\r\n\t.end\r\n");
  finish_block();
  if (!summary_.write_to(out_)) return StreamStatus::temp_failed;
  return out_.finish() ? StreamStatus::done : StreamStatus::write_failed;
}

void Conversion::header_line(const ListingLine& line) {
  out_.put(' ');
  out_.put(gbk::left_trim(line.text));
  out_.put("\r\n");
}

// Handles one body line by the first rule that matches; false when a ".code"
// line turns out to be the listing's last line.
bool Conversion::body_line(const ListingLine& line) {
  // Most lines are code lines without a '.', which rules 1 to 3 need.
  if (!line.has_dot && begins_with_00(line.text)) {
    code_line(line);
    return true;
  }
  return body_rules(line);
}

// The body rules in their order.
bool Conversion::body_rules(const ListingLine& first) {
  // The line at hand: the first, or the one that a ".code" line looked at.
  const ListingLine* at = &first;
  ListingLine ahead;
  for (;;) {
    const ListingLine& line = *at;
    const std::string_view text = line.text;
    const DotKeywords dots = find_dot_keywords(line);
    const bool code = dots.code;

    if (code && dots.function) {  // 1
      start_block(name_from_function_code(clean_up_, line));
      return true;
    }
    if (dots.org) {  // 2
      start_block(name_from_org(clean_up_, line));
      return true;
    }
    if (dots.line_note) {  // 3
      source_note(line);
      return true;
    }
    if (begins_with_00(text)) {  // 4
      code_line(line);
      return true;
    }
    const LetterKeywords letters = find_letter_keywords(text);
    if (letters.banksel) {  // 5
      if (block_.header_written) {
        out_.put("; ");
        out_.put_line(line);
      }
    } else if (letters.zero && letters.data) {  // 6
      if (block_.header_written) {
        out_.put(gbk::left_trim(text));
        out_.put(block_.name);
        out_.put("\r\n");
      }
    } else if (code && contains(text, "0x")) {  // 7
      start_block(name_from_addressed_code(clean_up_, line));
    } else if (code) {  // 8: the next line decides
      if (!next(&ahead)) return false;
      if (contains(ahead.text, ";") || contains(ahead.text, ".") || begins_with_00(ahead.text)) {
        at = &ahead;
        continue;
      }
      start_block(name_from_label(clean_up_, ahead));
    } else if (dots.function_under) {  // 9
      start_block(name_from_underscore_function(clean_up_, line));
    } else if (dots.config) {  // 10: this line and the next two
      ListingLine skipped;
      if (next(&skipped)) next(&skipped);
    } else if (letters.cinit) {  // 11
      start_block("Ccinit");
    } else if (letters.startup) {  // 12
      start_block("_startup_Cal");
    }
    return true;  // 13: anything else is dropped
  }
}

void Conversion::finish_block() {
  if (!block_.first && block_.words > 0) {
    summary_.add(block_.name, static_cast<uint64_t>(block_.start), 2 * block_.words);
  }
}

void Conversion::start_block(std::string_view name) {
  finish_block();
  block_.name.assign(name);
  block_.header_written = false;
  block_.note_pending = false;
  block_.start = -1;
  block_.words = 0;
  block_.first = false;
}

void Conversion::source_note(const ListingLine& line) {
  // The line holds ";\t.line", so the trim never reaches its line end.
  const std::string_view text = gbk::left_trim(line.text);
  if (block_.header_written) {
    out_.put_line_text(text, line.has_end);
  } else if (!block_.note_pending) {
    block_.note.assign(text);
    block_.note_has_end = line.has_end;
    block_.note_pending = true;
  }
}

void Conversion::write_block_header(std::string_view address) {
  out_.put("Addr_");
  out_.put(block_.name);
  out_.put("\t.org\t");
  out_.put_listing(address);
  out_.put("\r\n");
  out_.put("Enter_");
  out_.put(block_.name);
  out_.put("\r\n");
  if (block_.note_pending) {
    out_.put(block_.note);
    if (block_.note_has_end) out_.put("\r\n");
    block_.note_pending = false;
  }
  block_.header_written = true;
}

// Code line (rule 4). The instruction is the text after the address column,
// the white space after it and the code word column.
void Conversion::code_line(const ListingLine& line) {
  const std::string_view text = line.text;
  if (line.has_cr || text.size() < kColumn) {
    code_line_in_full(line);
    return;
  }
  // Most code lines: nothing is to be removed and the column is whole, so
  // the instruction goes straight into the output.
  if (!block_.header_written) start_code(text);
  ++block_.words;
  size_t from = kColumn;
  while (from < text.size() && gbk::is_space(text[from])) ++from;
  bool has_end = line.has_end && from < text.size();  // an all-blank rest loses its line end to the trim
  if (text.size() - from >= kColumn) {
    from += kColumn;
  } else {
    from = text.size();
    has_end = false;
  }
  const size_t size = text.size() - from;
  char* to = out_.reserve(std::max<size_t>(size, 64) + 16);
  copy_listing_text(to, text.data() + from, size);
  // The 25th character becomes ';' so that what follows is a comment; a text
  // of exactly 24 characters and a line end gets the ';' in place of the end.
  // (Selected, not branched on: whether an instruction has a comment is
  // anybody's guess from line to line.)
  to[kComment] = size > kComment ? ';' : to[kComment];
  to += size;
  if (size == kComment && has_end) *to++ = ';';
  std::memcpy(to, "\t\t;0x", 5);
  std::memcpy(to + 5, text.data(), kColumn);
  std::memcpy(to + 5 + kColumn, "\r\n", 2);
  out_.commit(to + 5 + kColumn + 2);
}

// The first code line of a block whose text has the whole address column:
// the block's start address and header.
void Conversion::start_code(std::string_view text) {
  char address[2 + kColumn] = {'0', 'x'};
  std::memcpy(address + 2, text.data(), kColumn);
  block_.start = address_value(std::string_view(address, sizeof address));
  write_block_header(std::string_view(address, sizeof address));
}

// Code lines with a lone CR and lines shorter than the address column.
void Conversion::code_line_in_full(const ListingLine& line) {
  const std::string_view text = line.text;
  ++block_.words;

  // Instruction: drop the address column, white space, and the code word.
  std::string_view rest = text.substr(text.size());  // empty, never null
  bool rest_has_end = false;
  if (text.size() >= kColumn) {
    rest = gbk::left_trim(text.substr(kColumn));
    rest_has_end = line.has_end && !rest.empty();  // an all-blank rest loses its line end to the trim
    if (rest.size() >= kColumn) {
      rest.remove_prefix(kColumn);
    } else {
      rest.remove_prefix(rest.size());
      rest_has_end = false;
    }
  }

  // "0x" and the first six characters, the line end counting as one of them.
  char address_bytes[2 + kColumn] = {'0', 'x'};
  size_t address_size = 2 + kColumn;
  if (text.size() >= kColumn) {
    std::memcpy(address_bytes + 2, text.data(), kColumn);
  } else {
    std::memcpy(address_bytes + 2, text.data(), text.size());
    address_size = 2 + text.size();
    if (line.has_end) address_bytes[address_size++] = '\n';
  }
  const std::string_view address(address_bytes, address_size);
  if (block_.start == -1) block_.start = address_value(address);
  if (!block_.header_written) write_block_header(address);

  // The 25th character becomes ';' so that what follows is a comment; a text
  // of exactly 24 characters and a line end gets the ';' in place of the end.
  if (rest.size() > kComment) {
    out_.put_without_cr(rest.substr(0, kComment));
    out_.put(';');
    out_.put_without_cr(rest.substr(kComment + 1));
  } else {
    out_.put_without_cr(rest);
    if (rest.size() == kComment && rest_has_end) out_.put(';');
  }
  out_.put("\t\t;");
  out_.put_without_line_ends(address);
  out_.put("\r\n");
}

// ---- Files -----------------------------------------------------------------------

class FileSource : public ByteSource {
 public:
  FileSource(std::FILE* file, const std::function<void(uint64_t, uint64_t)>& progress)
      : file_(file), progress_(progress), total_(progress ? file_size(file) : 0) {}

  std::ptrdiff_t read(char* buffer, size_t size) override {
    errno = 0;
    const size_t got = std::fread(buffer, 1, size, file_);
    if (got == 0 && std::ferror(file_)) {
      error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    done_ += got;
    if (progress_ && (done_ >= next_report_ || got == 0)) {
      progress_(done_, total_);
      next_report_ = done_ + (uint64_t{4} << 20);
    }
    return static_cast<std::ptrdiff_t>(got);
  }

  int error() const { return error_; }

 private:
  std::FILE* file_;
  const std::function<void(uint64_t, uint64_t)>& progress_;
  uint64_t total_;
  uint64_t done_ = 0;
  uint64_t next_report_ = 0;
  int error_ = 0;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}

  bool write(const char* data, size_t size) override {
    errno = 0;
    if (std::fwrite(data, 1, size, file_) == size) return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }

  int error() const { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes the output; the system's errno when buffered bytes could not be
// written, else 0.
int close_output(FilePtr& file) {
  errno = 0;
  std::FILE* raw = file.release();
  const bool flushed = std::fflush(raw) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(raw) == 0;
  if (flushed && closed) return 0;
  if (!flushed) return flush_error != 0 ? flush_error : EIO;
  return errno != 0 ? errno : EIO;
}

}  // namespace

// ---- Public entry points ---------------------------------------------------------

StreamStatus convert_stream(ListingReader& reader, ByteSink& out, const StreamOptions& options,
                            std::string* reason) {
  Conversion conversion(reader, out, options);
  const StreamStatus status = conversion.run();
  if (status == StreamStatus::temp_failed && reason) *reason = conversion.temp_reason();
  return status;
}

TextConversion convert_text(std::string_view listing, const StreamOptions& options) {
  MemorySource source(listing);
  ListingReader reader(source, options.read_buffer);
  StringSink sink;
  const StreamStatus status = convert_stream(reader, sink, options);
  return {status, std::move(sink.bytes)};
}

bool is_listing_name(std::string_view path) {
  return path.size() >= 3 && (path.ends_with("lst") || path.ends_with("LST"));
}

std::string output_path_for(std::string_view listing_path, PathStyle style) {
  // Split like the C run-time's path splitter: drive ("X:"), folder up to and
  // with its last separator, then base name and extension (from the last '.').
  size_t name_start = 0;
  if (style == PathStyle::windows) {
    if (listing_path.size() >= 2 && listing_path[1] == ':') name_start = 2;
    for (size_t i = name_start; i < listing_path.size(); ++i) {
      const auto c = static_cast<unsigned char>(listing_path[i]);
      if (gbk::is_lead_byte(c) && i + 1 < listing_path.size() &&
          gbk::is_trail_byte(static_cast<unsigned char>(listing_path[i + 1]))) {
        ++i;  // a '\\' as second byte of a character is no separator
      } else if (c == '\\' || c == '/') {
        name_start = i + 1;
      }
    }
  } else {
    const size_t slash = listing_path.rfind('/');
    if (slash != std::string_view::npos) name_start = slash + 1;
  }
  std::string_view name = listing_path.substr(name_start);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);

  std::string out(listing_path.substr(0, name_start));
  out.append(name).append("_lst2asm.asm");
  return out;
}

ConversionResult convert_listing(const std::string& listing_path, const ConvertOptions& options) {
  ConversionResult result;
  if (!is_listing_name(listing_path)) {
    result.outcome = Outcome::invalid_file;
    return result;
  }
  result.output_path = output_path_for(listing_path, options.path_style);

  auto fail = [&result](IoStep step, const std::string& path, std::string reason) {
    result.outcome = Outcome::io_failure;
    result.io_step = step;
    result.io_path = path;
    result.io_reason = std::move(reason);
    return result;
  };

  std::string reason;
  FilePtr in(open_file(listing_path, "rb", &reason));
  if (!in) return fail(IoStep::open_listing, listing_path, reason);
  FileSource source(in.get(), options.progress);
  StreamOptions stream_options;
  stream_options.summary_memory = options.summary_memory;
  stream_options.write_behind = true;
  // A file is read a few buffers ahead on a thread of its own. Anything else
  // (a pipe, a device) is read in place, so that a conversion that stops
  // early never waits for input that may not come.
  const bool read_ahead = file_size(in.get()) > 0;
  if (read_ahead) stream_options.read_buffer = size_t{512} << 10;
  ListingReader reader(source, stream_options.read_buffer, read_ahead);
  // A listing that cannot be read (a folder, a device error) leaves no output.
  if (!reader.prime()) return fail(IoStep::read_listing, listing_path, error_text(source.error()));

  // The output's name may lead to the listing itself (a link made by hand, or
  // a listing that is a link to the output): opening it for writing would
  // empty the listing before it is read.
  if (is_same_file(in.get(), result.output_path)) return fail(IoStep::output_is_listing, listing_path, "");
  FilePtr out(open_file(result.output_path, "wb", &reason));
  if (!out) return fail(IoStep::create_output, result.output_path, reason);
  FileSink sink(out.get());
  const StreamStatus status = convert_stream(reader, sink, stream_options, &reason);
  const int close_error = close_output(out);

  switch (status) {
    case StreamStatus::read_failed:
      // The listing failed part way: a cut-off conversion is of no use, and
      // a listing that cannot be read leaves no output.
      remove_file(result.output_path);
      return fail(IoStep::read_listing, listing_path, error_text(source.error()));
    case StreamStatus::write_failed:
      return fail(IoStep::write_output, result.output_path, error_text(sink.error()));
    case StreamStatus::temp_failed:
      return fail(IoStep::temp_file, result.output_path, reason);
    case StreamStatus::done:
    case StreamStatus::format_error:
      break;
  }
  if (close_error != 0) return fail(IoStep::write_output, result.output_path, error_text(close_error));
  result.outcome = status == StreamStatus::done ? Outcome::done : Outcome::format_error;
  return result;
}

std::string outcome_message(const ConversionResult& result, TextEncoding encoding) {
  auto fixed = [encoding](std::string_view gbk_text) {
    return encoding == TextEncoding::utf8 ? gbk::to_utf8(gbk_text) : std::string(gbk_text);
  };
  auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
  switch (result.outcome) {
    case Outcome::done:
      return fixed(text::done);
    case Outcome::invalid_file:
      return fixed(text::invalid_file);
    case Outcome::format_error:
      return fixed(text::format_error);
    case Outcome::io_failure:
      break;
  }
  switch (result.io_step) {
    case IoStep::open_listing:
      return "cannot open the listing " + quoted(result.io_path) + ": " + result.io_reason;
    case IoStep::read_listing:
      return "cannot read the listing " + quoted(result.io_path) + ": " + result.io_reason;
    case IoStep::create_output:
      return "cannot create the output file " + quoted(result.io_path) + ": " + result.io_reason;
    case IoStep::write_output:
      return "cannot write the output file " + quoted(result.io_path) + ": " + result.io_reason +
             " (the file is incomplete)";
    case IoStep::temp_file:
      return "cannot keep the summary of " + quoted(result.io_path) + " in a temporary file: " +
             result.io_reason + " (the file is incomplete)";
    case IoStep::output_is_listing:
      return "the output file " + quoted(result.output_path) + " is the listing " + quoted(result.io_path) +
             " itself (a link to it); nothing was written";
    case IoStep::none:
      break;
  }
  return "conversion failed";
}

}  // namespace tarnwick
