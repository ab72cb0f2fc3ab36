// Reads a listing as text, line by line, the way a text-mode C stream with a
// 4095-byte line buffer does: CR LF is one line end and counts as one
// character, a lone CR is an ordinary character, and a line longer than 4094
// characters (its line end included) comes in pieces of at most 4094.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

class ReadAhead;

/// Where the listing's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to size bytes: the count read, 0 at the end of the input, -1 on failure.
  virtual std::ptrdiff_t read(char* buffer, size_t size) = 0;
};

/// A source over bytes in memory, handing out at most chunk bytes per read.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, size_t chunk = SIZE_MAX) : bytes_(bytes), chunk_(chunk) {}
  std::ptrdiff_t read(char* buffer, size_t size) override;

 private:
  std::string_view bytes_;
  size_t chunk_;
};

/// One piece of the listing.
struct ListingLine {
  /// The bytes without the line end. They lie in the reader's buffer and are
  /// followed by at least 64 readable bytes, so that a short text can be
  /// loaded or copied in whole blocks of 64.
  std::string_view text;
  bool has_end = false;   ///< a line end (LF or CR LF) closes the piece
  // Found while the line end is looked for, so that most lines need no
  // further pass over their bytes.
  bool has_dot = false;   ///< text holds a '.'
  bool has_cr = false;    ///< text holds a (lone) CR
  uint64_t dot_mask = 0;  ///< bit i: text[i] is '.', for i < 64

  /// Characters of the piece, the line end counted as one.
  size_t length() const { return text.size() + (has_end ? 1 : 0); }
};

class ListingReader {
 public:
  /// Most characters of one piece, its line end included.
  static constexpr size_t MAX_PIECE = 4094;
  /// Smallest buffer the reader accepts (it keeps one whole piece contiguous).
  static constexpr size_t MIN_BUFFER = 2 * (MAX_PIECE + 2);

  enum class Status { line, end, failed };

  /// buffer_size: bytes read at a time (at least MIN_BUFFER). read_ahead:
  /// read on a thread of its own, a few buffers ahead of the caller; the
  /// source is then called from that thread, one call at a time, and no more
  /// once the reader is gone. Without a thread to be had it reads in place.
  explicit ListingReader(ByteSource& source, size_t buffer_size = size_t{1} << 20, bool read_ahead = false);
  ~ListingReader();
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  /// The next piece; its text stays valid until the next call.
  [[gnu::always_inline]] Status next(ListingLine* line) {
    // Most lines: the next line end is known and near.
    if (next_end_ != last_end_ || index_line_ends()) {
      const size_t lf = *next_end_;
      if (lf - pos_ < MAX_PIECE) {
        ++next_end_;
        cut_line(lf, line);
        return Status::line;
      }
    }
    return next_piece(line);
  }

  /// Reads the first bytes now, so that an unreadable listing is known before
  /// anything else happens. False when that read failed.
  bool prime();

 private:
  /// Raw bytes that can make up one piece: 4093 characters and a CR LF.
  /// Fewer than these are left unread when the reader moves on to the next
  /// buffer read ahead, and they go in front of its bytes.
  static constexpr size_t WINDOW = MAX_PIECE + 1;
  /// Zeroed bytes after the buffer, so that 64 bytes can be loaded from any
  /// place in it.
  static constexpr size_t PADDING = 128;
  /// Bytes whose line ends are looked for at a time.
  static constexpr size_t STRETCH = 4096;

  void fill();
  /// Finds the line ends of the next stretch of unread bytes that has any;
  /// false when the buffer holds no further line end.
  bool index_line_ends();
  /// Writes the offsets of the line ends in p[from, to) from *out on, 64
  /// bytes at a time while *out has not passed limit (the writes may go 64
  /// places past it); the end of what was looked through.
  static size_t find_line_ends(const char* p, size_t from, size_t to, size_t** out, const size_t* limit);
  /// The line from pos_ to the line end at lf, which is less than MAX_PIECE
  /// bytes away.
  [[gnu::always_inline]] inline void cut_line(size_t lf, ListingLine* line);
  /// Every other case: refills, a long line's pieces, the last line without
  /// an end, the end of the listing and failures.
  Status next_piece(ListingLine* line);
  /// Cuts a piece from up to WINDOW bytes at pos_.
  void cut_slowly(ListingLine* line);

  // The line ends of a buffer read ahead, found by the reading thread: their
  // offsets in the buffer, all those in [WINDOW, to). The unread end of the
  // previous buffer, in front of WINDOW, is looked through here.
  struct FoundEnds {
    std::unique_ptr<size_t[]> ends;
    size_t count = 0;
    size_t to = 0;
  };

  ByteSource& source_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;  // the buffer when reading in place
  std::vector<FoundEnds> found_;    // one per buffer read ahead, written by its thread
  std::unique_ptr<ReadAhead> ahead_;  // after found_: its thread is gone first
  const FoundEnds* found_here_ = nullptr;  // those of the buffer at hand, not yet used
  char* base_ = nullptr;  // buffer_, or the read-ahead buffer at hand
  size_t number_ = 0;     // the number of that buffer
  // The unread bytes are base_[pos_, end_).
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  // Buffer offsets of the line ends (LF) found from pos_ up to indexed_, in
  // order; next_end_ is the next one to use. Finding them for a whole stretch
  // at a time, with no branch per line, keeps the cutting of a line free of
  // the branches that short lines of varying length would mispredict.
  std::unique_ptr<size_t[]> ends_;
  size_t* next_end_ = nullptr;
  size_t* last_end_ = nullptr;
  size_t indexed_ = 0;
};

/// Finds LF, '.' and CR in bytes[0, size): the first LF (size if none), and
/// the first '.' and CR before it (size if none).
struct LineScan {
  size_t lf, dot, cr;
};
LineScan scan_line(const char* bytes, size_t size);

/// Bit i of the result: bytes[i] is c, for 64 bytes.
#if defined(__SSE2__)
[[gnu::always_inline]] inline uint64_t byte_mask(__m128i v0, __m128i v1, __m128i v2, __m128i v3, char c) {
  const __m128i want = _mm_set1_epi8(c);
  const auto m0 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, want))));
  const auto m1 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, want))));
  const auto m2 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v2, want))));
  const auto m3 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v3, want))));
  return m0 | m1 << 16 | m2 << 32 | m3 << 48;
}
#endif

/// Bits i of dot and cr: bytes[i] is '.' or CR, for 64 bytes.
[[gnu::always_inline]] inline void dot_and_cr_masks(const char* bytes, uint64_t* dot, uint64_t* cr) {
#if defined(__SSE2__)
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32));
  const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48));
  *dot = byte_mask(v0, v1, v2, v3, '.');
  *cr = byte_mask(v0, v1, v2, v3, '\r');
#else
  *dot = *cr = 0;
  for (int i = 0; i < 64; ++i) {
    *dot |= static_cast<uint64_t>(bytes[i] == '.') << i;
    *cr |= static_cast<uint64_t>(bytes[i] == '\r') << i;
  }
#endif
}

void ListingReader::cut_line(size_t lf, ListingLine* line) {
  const char* p = base_ + pos_;
  // Bytes read ahead were written on another processor, and waiting for them
  // to come over line by line would cost as much as reading them here: ask
  // for them a little ahead (a prefetch past the buffer does no harm).
  __builtin_prefetch(p + 2048);
  size_t text = lf - pos_;
  if (text != 0 && p[text - 1] == '\r') --text;  // CR LF
  uint64_t dots, crs;
  dot_and_cr_masks(p, &dots, &crs);
  if (text < 64) {
    const uint64_t in_text = (uint64_t{1} << text) - 1;
    dots &= in_text;
    crs &= in_text;
    line->has_dot = dots != 0;
    line->has_cr = crs != 0;
  } else {
    const LineScan rest = scan_line(p + 64, text - 64);
    line->has_dot = dots != 0 || rest.dot < text - 64;
    line->has_cr = crs != 0 || rest.cr < text - 64;
  }
  line->text = std::string_view(p, text);
  line->has_end = true;
  line->dot_mask = dots;
  pos_ = lf + 1;
}

}  // namespace tarnwick
