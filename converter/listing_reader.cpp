#include "converter/listing_reader.h"

#include <algorithm>
#include <cstring>

namespace tarnwick {

std::ptrdiff_t MemorySource::read(char* buffer, size_t size) {
  const size_t n = std::min({size, chunk_, bytes_.size()});
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return static_cast<std::ptrdiff_t>(n);
}

namespace {

// Raw bytes that can make up one piece: 4093 characters and a CR LF.
constexpr size_t WINDOW = ListingReader::MAX_PIECE + 1;

}  // namespace

ListingReader::ListingReader(ByteSource& source, size_t buffer_size)
    : source_(source), capacity_(std::max(buffer_size, MIN_BUFFER)) {
  buffer_ = std::make_unique<char[]>(capacity_);
}

void ListingReader::fill() {
  // Keep the unread bytes and top up the buffer, so that a whole piece always
  // lies in one contiguous stretch.
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < WINDOW && !eof_ && !failed_) {
    const std::ptrdiff_t got = source_.read(buffer_.get() + end_, capacity_ - end_);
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

ListingReader::Status ListingReader::next(ListingLine* line) {
  if (end_ - pos_ < WINDOW && !eof_ && !failed_) fill();
  if (failed_) return Status::failed;
  if (pos_ == end_) return Status::end;

  const char* p = buffer_.get() + pos_;
  const size_t avail = std::min(end_ - pos_, WINDOW);
  if (const void* lf = std::memchr(p, '\n', avail)) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - p);
    const size_t text = (at > 0 && p[at - 1] == '\r') ? at - 1 : at;
    if (text < MAX_PIECE) {
      line->text = std::string_view(p, text);
      line->has_end = true;
      pos_ += at + 1;
      return Status::line;
    }
  }
  // No line end within the piece: it is cut after MAX_PIECE characters (or is
  // the last line of a listing without a line end).
  const size_t n = std::min(avail, MAX_PIECE);
  line->text = std::string_view(p, n);
  line->has_end = false;
  pos_ += n;
  return Status::line;
}

}  // namespace tarnwick
