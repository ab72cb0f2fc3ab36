/*
 * Formats each piece into a 256-byte stack buffer first. Only a piece of 256 bytes or more is
 * formatted a second time, straight into the string.
 */
#include "server/session/reply_text.h"

#include <cstdarg>
#include <cstdio>

#include "server/idelink/ide_link.h"

namespace icdserver {

void ReplyText::append(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf consumes args, so the second pass must read this copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length > 0) {
    if (static_cast<size_t>(length) < sizeof small) {
      text_.append(small, static_cast<size_t>(length));
    } else {
      const size_t at = text_.size();
      // The extra byte holds the terminating zero that vsnprintf writes; the resize below drops
      // it.
      text_.resize(at + static_cast<size_t>(length) + 1);
      std::vsnprintf(text_.data() + at, static_cast<size_t>(length) + 1, format, again);
      text_.resize(at + static_cast<size_t>(length));
    }
  }
  va_end(again);
}

void ReplyText::send(int channel) const { sendText(channel, text_.c_str()); }

}  // namespace icdserver
