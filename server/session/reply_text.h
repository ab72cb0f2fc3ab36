// A reply composed piece by piece with C formats, as long as it needs to be.
#pragma once

#include <cstddef>
#include <string>

namespace icdserver {

class ReplyText {
 public:
  /// Appends the formatted text (C printf conversions).
  void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* c_str() const { return text_.c_str(); }
  const std::string& text() const { return text_; }
  /// Sends the text on the channel (sendText).
  void send(int channel) const;

 private:
  std::string text_;
};

}  // namespace icdserver
