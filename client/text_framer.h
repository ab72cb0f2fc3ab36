// Splits a channel's byte stream into texts: every text the server sends
// travels followed by a zero byte. One text may hold at most a set number of
// bytes; a longer one is dropped (up to its zero byte) and reported as
// oversized, so a misbehaving server cannot grow the client's memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace icdclient {

/// The most one reply or event may hold. The longest replies the server
/// composes (a RAM listing of 64 banks with wide cache values) stay well
/// under it.
constexpr size_t kMaxTextBytes = 1 << 20;

struct FramedText {
  std::string text;        ///< without its zero byte; empty when oversized
  bool oversized = false;  ///< the text was longer than the limit and was dropped
};

class TextFramer {
 public:
  explicit TextFramer(size_t maxText = kMaxTextBytes) : maxText_(maxText) {}

  /// Adds received bytes. Call it only when next() has nothing: the buffer
  /// then never holds more than the limit plus one receive.
  void append(const char* data, size_t size);
  /// The oldest complete text, if one has arrived.
  std::optional<FramedText> next();
  /// True when next() would give a text.
  bool hasText() const;
  /// Bytes held (for tests of the bound).
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  size_t maxText_;
  std::string buffer_;
  size_t start_ = 0;         ///< first unconsumed byte of buffer_
  size_t scanned_ = 0;       ///< bytes from start_ known to hold no zero byte
  bool discarding_ = false;  ///< dropping the rest of an oversized text
  bool pendingOversized_ = false;  ///< an oversized text ended: report it next
};

}  // namespace icdclient
