// Reads a listing as text, line by line, the way a text-mode C stream with a
// 4095-byte line buffer does: CR LF is one line end and counts as one
// character, a lone CR is an ordinary character, and a line longer than 4094
// characters (its line end included) comes in pieces of at most 4094.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
  Status next(ListingLine* line);

  /// Reads the first bytes now, so that an unreadable listing is known before
  /// anything else happens. False when that read failed.
  bool prime();

 private:
  void fill();

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace tarnwick
