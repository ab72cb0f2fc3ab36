#include "converter/listing_reader.h"

#include <algorithm>
#include <cstring>

#include "converter/read_ahead.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

std::ptrdiff_t MemorySource::read(char* buffer, size_t size) {
  const size_t n = std::min({size, chunk_, bytes_.size()});
  if (n == 0) return 0;
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return static_cast<std::ptrdiff_t>(n);
}

LineScan scan_line(const char* bytes, size_t size) {
  LineScan found{size, size, size};
#if defined(__SSE2__)
  const __m128i lf_bytes = _mm_set1_epi8('\n');
  const __m128i dot_bytes = _mm_set1_epi8('.');
  const __m128i cr_bytes = _mm_set1_epi8('\r');
  // The buffer's padding makes the 16-byte loads past size addressable.
  for (size_t i = 0; i < size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_bytes)));
    unsigned dot = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dot_bytes)));
    unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_bytes)));
    if (size - i < 16) {
      const unsigned valid = (1u << (size - i)) - 1;
      lf &= valid;
      dot &= valid;
      cr &= valid;
    }
    if (lf != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(lf));
      dot &= (1u << at) - 1;
      cr &= (1u << at) - 1;
      found.lf = i + at;
    }
    if (dot != 0 && found.dot == size) found.dot = i + static_cast<unsigned>(__builtin_ctz(dot));
    if (cr != 0 && found.cr == size) found.cr = i + static_cast<unsigned>(__builtin_ctz(cr));
    if (lf != 0) break;
  }
#else
  auto first_of = [bytes](size_t n, char c) {
    const void* hit = std::memchr(bytes, c, n);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - bytes) : n;
  };
  found.lf = first_of(size, '\n');
  found.dot = first_of(found.lf, '.');
  found.cr = first_of(found.lf, '\r');
#endif
  if (found.dot > found.lf) found.dot = found.lf;
  if (found.cr > found.lf) found.cr = found.lf;
  return found;
}

void ListingReader::cut_slowly(ListingLine* line) {
  const char* p = base_ + pos_;
  const size_t avail = std::min(end_ - pos_, WINDOW);
  const LineScan scan = scan_line(p, avail);
  size_t text = scan.lf;
  size_t next = scan.lf + 1;
  if (scan.lf < avail) {
    if (text > 0 && p[text - 1] == '\r') --text;  // CR LF
    line->has_end = text < MAX_PIECE;
  } else {
    line->has_end = false;
  }
  if (!line->has_end) {
    // No line end within the piece: it is cut after MAX_PIECE characters (or
    // is the last line of a listing without a line end).
    text = std::min(avail, MAX_PIECE);
    next = text;
  }
  line->text = std::string_view(p, text);
  line->has_dot = scan.dot < text;
  line->has_cr = scan.cr < text;
  uint64_t dots = 0;
  for (size_t i = scan.dot; i < std::min<size_t>(text, 64); ++i) dots |= static_cast<uint64_t>(p[i] == '.') << i;
  line->dot_mask = dots;
  pos_ += next;
}

ListingReader::ListingReader(ByteSource& source, size_t buffer_size, bool read_ahead)
    : source_(source), capacity_(std::max(buffer_size, MIN_BUFFER)) {
  if (read_ahead) {
    // Four buffers: one being read into, one being cut into lines, two
    // waiting, so that neither side waits while their speeds vary a little.
    // Each one has room in front for the unread end of the one before.
    constexpr size_t kBuffers = 4;
    // The reading thread finds the line ends of each buffer right after the
    // read, while its bytes are at hand there. Room for one per 16 bytes; a
    // buffer of shorter lines has the rest found here.
    const size_t room = capacity_ / 16 + 68;
    for (size_t i = 0; i < kBuffers; ++i) found_.push_back({std::make_unique<size_t[]>(room), 0, 0});
    ahead_ = std::make_unique<ReadAhead>(
        source, WINDOW, capacity_, PADDING, kBuffers, [this, room](size_t number, const char* buffer, size_t size) {
          FoundEnds& found = found_[number];
          size_t* out = found.ends.get();
          found.to = find_line_ends(buffer, WINDOW, WINDOW + size, &out, found.ends.get() + room - 68);
          found.count = static_cast<size_t>(out - found.ends.get());
        });
    if (!ahead_->running()) ahead_.reset();
  }
  if (!ahead_) {
    buffer_ = std::make_unique<char[]>(capacity_ + PADDING);
    base_ = buffer_.get();
  }
  // A stretch holds at most STRETCH line ends, and find_line_ends writes up
  // to 64 places past its limit.
  ends_ = std::make_unique<size_t[]>(STRETCH + 68);
  next_end_ = last_end_ = ends_.get();
}

ListingReader::~ListingReader() {
  ahead_.reset();  // ends the reading thread before anything it writes to goes
}

size_t ListingReader::find_line_ends(const char* p, size_t from, size_t to, size_t** out_at, const size_t* limit) {
  size_t* out = *out_at;
  size_t block = from;
  for (; block < to && out <= limit; block += 64) {
    // The padding makes 64 bytes loadable; bits at and past `to` are dropped.
#if defined(__SSE2__)
    const char* b = p + block;
    uint64_t lfs = byte_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 32)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 48)), '\n');
#else
    uint64_t lfs = 0;
    for (int i = 0; i < 64; ++i) lfs |= static_cast<uint64_t>(p[block + i] == '\n') << i;
#endif
    if (to - block < 64) lfs &= (uint64_t{1} << (to - block)) - 1;
    // Four places are written whatever the count (a block rarely holds
    // more line ends), so that the number of lines takes no branch.
    for (int i = 0; i < 4; ++i) {
      *out = block + static_cast<size_t>(__builtin_ctzll(lfs | uint64_t{1} << 63));
      out += lfs != 0;
      lfs &= lfs - 1;
    }
    for (; lfs != 0; lfs &= lfs - 1) *out++ = block + static_cast<size_t>(__builtin_ctzll(lfs));
  }
  *out_at = out;
  return std::min(block, to);
}

bool ListingReader::index_line_ends() {
  if (failed_) return false;  // what is left in the buffer is not handed out
  for (;;) {
    const size_t from = std::max(indexed_, pos_);
    if (found_here_ && from >= WINDOW) {
      // Past the unread end of the previous buffer: the reading thread found
      // the rest.
      next_end_ = found_here_->ends.get();
      last_end_ = next_end_ + found_here_->count;
      indexed_ = found_here_->to;
      found_here_ = nullptr;
      while (next_end_ != last_end_ && *next_end_ < pos_) ++next_end_;
      if (next_end_ != last_end_) return true;
      continue;
    }
    const size_t stop = found_here_ ? WINDOW : end_;
    if (from >= stop) return false;
    size_t* out = ends_.get();
    indexed_ = find_line_ends(base_, from, std::min(stop, from + STRETCH), &out, ends_.get() + STRETCH);
    next_end_ = ends_.get();
    last_end_ = out;
    if (next_end_ != last_end_) return true;
  }
}

ListingReader::Status ListingReader::next_piece(ListingLine* line) {
  if (end_ - pos_ < WINDOW && !eof_ && !failed_) fill();
  if (failed_) return Status::failed;
  if (pos_ == end_) return Status::end;
  cut_slowly(line);
  // The piece may have taken a line end that was found already.
  while (next_end_ != last_end_ && *next_end_ < pos_) ++next_end_;
  return Status::line;
}

void ListingReader::fill() {
  // Keep the unread bytes and top up, so that a whole piece always lies in
  // one contiguous stretch. The bytes move: the line ends found are found
  // again.
  next_end_ = last_end_ = ends_.get();
  indexed_ = 0;
  if (ahead_) {
    while (end_ - pos_ < WINDOW && !eof_ && !failed_) {
      const ReadAhead::Filled filled = ahead_->take();
      if (filled.size <= 0) {
        (filled.size < 0 ? failed_ : eof_) = true;
        ahead_->give_back(filled);
        break;
      }
      // The unread bytes (less than a piece) go into the new buffer's head
      // room, right in front of its new bytes.
      const size_t unread = end_ - pos_;
      if (unread > 0) std::memcpy(filled.buffer + WINDOW - unread, base_ + pos_, unread);
      if (base_) ahead_->give_back({base_, 0, number_});
      base_ = filled.buffer;
      number_ = filled.number;
      found_here_ = &found_[number_];
      pos_ = WINDOW - unread;
      indexed_ = pos_;
      end_ = WINDOW + static_cast<size_t>(filled.size);
    }
    return;
  }
  if (pos_ > 0) {
    std::memmove(base_, base_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < WINDOW && !eof_ && !failed_) {
    const std::ptrdiff_t got = source_.read(base_ + end_, capacity_ - end_);
    if (got < 0) {
      failed_ = true;
    } else if (got == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<size_t>(got);
    }
  }
}

bool ListingReader::prime() {
  if (end_ - pos_ < WINDOW && !eof_) fill();
  return !failed_;
}

}  // namespace tarnwick
