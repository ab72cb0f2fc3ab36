/*
 * Formats printf-style text and passes it to write. Short text goes through a 512-byte stack
 * buffer; only when vsnprintf reports that the text does not fit is a string made to hold it
 * exactly. print always uses the system's own encoding.
 */
#include "common/console.h"

#include <string>

namespace m16console {

void vprint(std::FILE* stream, Encoding encoding, const char* format, va_list args) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up args, so a copy is kept for a second pass over the same arguments.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    va_end(again);
    write(stream, std::string_view(small, static_cast<size_t>(length)), encoding);
    return;
  }
  // For a 3000-character result, length is 3000: the string gets room for 3001 characters
  // including the terminator, which pop_back then removes.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.pop_back();
  write(stream, text, encoding);
}

void print(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(stream, Encoding::native, format, args);
  va_end(args);
}

}  // namespace m16console
