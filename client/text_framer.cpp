/*
 * Splits a byte stream into zero-terminated texts: append adds bytes, next hands texts out one by
 * one. start_ marks the first unconsumed byte and scanned_ how far past it no zero exists, so each
 * search resumes where the last ended. Texts longer than maxText_ come out once as an empty text
 * marked true.
 */
#include "client/text_framer.h"

#include <cstring>

namespace icdclient {

void TextFramer::append(const char* data, size_t size) {
  if (discarding_) {
    // Keep only what follows the oversized text's zero byte.
    const void* zero = std::memchr(data, '\0', size);
    if (zero == nullptr) {
      return;
    }
    // The dropped text's zero ends the discarding; next then reports it once.
    const size_t skip = static_cast<size_t>(static_cast<const char*>(zero) - data);
    discarding_ = false;
    pendingOversized_ = true;
    data += skip + 1;
    size -= skip + 1;
  }
  // Erases the consumed prefix once it is at least half the buffer: size 100 with start_ 60 drops
  // 60 bytes.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

bool TextFramer::hasText() const {
  return pendingOversized_ || std::memchr(buffer_.data() + start_ + scanned_, '\0',
                                          buffer_.size() - start_ - scanned_) != nullptr;
}

std::optional<FramedText> TextFramer::next() {
  if (pendingOversized_) {
    pendingOversized_ = false;
    return FramedText{std::string(), true};
  }
  const size_t held = buffer_.size() - start_;
  const char* base = buffer_.data() + start_;
  const void* zero = std::memchr(base + scanned_, '\0', held - scanned_);
  if (zero != nullptr) {
    const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - base);
    start_ += length + 1;
    scanned_ = 0;
    // Consumed, but reported empty.
    if (length > maxText_) {
      return FramedText{std::string(), true};
    }
    FramedText text{std::string(base, length), false};
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    return text;
  }
  scanned_ = held;
  // No zero yet and already too long: the held bytes are freed and the remainder skipped in
  // append.
  if (held > maxText_) {
    // Too long already: drop it and the rest of it as it arrives.
    buffer_.clear();
    buffer_.shrink_to_fit();
    start_ = 0;
    scanned_ = 0;
    discarding_ = true;
  }
  return std::nullopt;
}

}  // namespace icdclient
