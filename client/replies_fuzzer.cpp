// Every reply and event parser, and the framing of a byte stream into texts,
// on arbitrary server output: nothing may crash, read out of bounds or keep
// more than the text limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/events.h"
#include "client/replies.h"
#include "client/text_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using icdclient::ReplyKind;
  for (ReplyKind kind : {ReplyKind::OkOrNg, ReplyKind::Ram, ReplyKind::Eeprom, ReplyKind::DataEeprom,
                         ReplyKind::Registers, ReplyKind::Pc, ReplyKind::Variable, ReplyKind::Position,
                         ReplyKind::File}) {
    icdclient::parseReply(kind, text);
  }
  icdclient::parseEvent(text);

  // The same bytes as a stream, in receives of varying size, with a small limit.
  constexpr size_t kLimit = 64;
  icdclient::TextFramer framer(kLimit);
  size_t at = 0;
  size_t step = 1;
  while (at < size) {
    const size_t n = step < size - at ? step : size - at;
    framer.append(text.data() + at, n);
    at += n;
    step = step * 3 % 17 + 1;
    while (auto t = framer.next()) {
      if (t->text.size() > kLimit) {
        std::abort();
      }
      icdclient::parseEvent(t->text);
    }
    if (framer.buffered() > kLimit + 17) {
      std::abort();
    }
  }
  return 0;
}
