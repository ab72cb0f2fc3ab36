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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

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
  std::string_view text;  ///< the bytes without the line end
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

  explicit ListingReader(ByteSource& source, size_t buffer_size = size_t{1} << 20);

  /// The next piece; its text stays valid until the next call.
  Status next(ListingLine* line) {
    if (end_ - pos_ < WINDOW && !eof_ && !failed_) fill();
    if (failed_) return Status::failed;
    if (pos_ == end_) return Status::end;
    cut(line);
    return Status::line;
  }

  /// Reads the first bytes now, so that an unreadable listing is known before
  /// anything else happens. False when that read failed.
  bool prime();

 private:
  /// Raw bytes that can make up one piece: 4093 characters and a CR LF.
  static constexpr size_t WINDOW = MAX_PIECE + 1;
  /// Zeroed bytes after the buffer, so that the mask window can always be loaded.
  static constexpr size_t PADDING = 128;

  void fill();
  [[gnu::always_inline]] inline void cut(ListingLine* line);
  /// Cuts a piece that is not a short line found in the mask window.
  void cut_slowly(ListingLine* line);
  /// Moves the mask window to the 64-byte block holding start.
  inline void move_window(size_t start);

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  // Masks of LF, '.' and CR for the 128 bytes from offset window_ (a multiple
  // of 64), one bit per byte, in two words each. A line shorter than 64 bytes
  // that starts in the window's first half is cut from these with a few
  // shifts, and every byte is compared once, however short the lines.
  struct Mask {
    uint64_t low = 0, high = 0;
    /// The 64 bits from bit shift on (shift below 64).
    uint64_t from(unsigned shift) const { return low >> shift | (high << 1) << (63 - shift); }
  };
  size_t window_ = SIZE_MAX;
  Mask lf_bits_;
  Mask dot_bits_;
  Mask cr_bits_;
};

/// Finds LF, '.' and CR in bytes[0, size): the first LF (size if none), and
/// the first '.' and CR before it (size if none).
struct LineScan {
  size_t lf, dot, cr;
};
LineScan scan_line(const char* bytes, size_t size);

/// Bits i of lf, dot and cr: bytes[i] is LF, '.' or CR, for 64 bytes.
inline void byte_masks(const char* bytes, uint64_t* lf, uint64_t* dot, uint64_t* cr) {
#if defined(__SSE2__)
  const __m128i lf_bytes = _mm_set1_epi8('\n');
  const __m128i dot_bytes = _mm_set1_epi8('.');
  const __m128i cr_bytes = _mm_set1_epi8('\r');
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32));
  const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48));
  auto bits = [&](__m128i want) {
    const auto m0 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, want))));
    const auto m1 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, want))));
    const auto m2 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v2, want))));
    const auto m3 = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v3, want))));
    return m0 | m1 << 16 | m2 << 32 | m3 << 48;
  };
  *lf = bits(lf_bytes);
  *dot = bits(dot_bytes);
  *cr = bits(cr_bytes);
#else
  *lf = *dot = *cr = 0;
  for (int i = 0; i < 64; ++i) {
    *lf |= static_cast<uint64_t>(bytes[i] == '\n') << i;
    *dot |= static_cast<uint64_t>(bytes[i] == '.') << i;
    *cr |= static_cast<uint64_t>(bytes[i] == '\r') << i;
  }
#endif
}

void ListingReader::move_window(size_t start) {
  const size_t block = start & ~size_t{63};
  if (block == window_) return;
  const char* p = buffer_.get() + block;
  if (window_ != SIZE_MAX && block == window_ + 64) {
    // Slide by one block: the second half becomes the first.
    lf_bits_.low = lf_bits_.high;
    dot_bits_.low = dot_bits_.high;
    cr_bits_.low = cr_bits_.high;
  } else {
    byte_masks(p, &lf_bits_.low, &dot_bits_.low, &cr_bits_.low);
  }
  byte_masks(p + 64, &lf_bits_.high, &dot_bits_.high, &cr_bits_.high);
  window_ = block;
}

void ListingReader::cut(ListingLine* line) {
  const size_t start = pos_;
  move_window(start);
  const auto shift = static_cast<unsigned>(start - window_);  // below 64
  const uint64_t lfs = lf_bits_.from(shift);
  if (lfs != 0) {
    const auto at = static_cast<unsigned>(__builtin_ctzll(lfs));
    if (at < end_ - start) {
      // A line end within 64 bytes: the piece is the whole line.
      const uint64_t before = (uint64_t{1} << at) - 1;
      uint64_t crs = cr_bits_.from(shift) & before;
      const uint64_t dots = dot_bits_.from(shift) & before;
      const char* p = buffer_.get() + start;
      size_t text = at;
      if (at != 0 && (crs >> (at - 1) & 1) != 0) crs &= ~(uint64_t{1} << --text);  // CR LF
      line->text = std::string_view(p, text);
      line->has_end = true;
      line->has_dot = dots != 0;
      line->has_cr = crs != 0;
      line->dot_mask = dots;
      pos_ = start + at + 1;
      return;
    }
  }
  cut_slowly(line);
}

}  // namespace tarnwick
