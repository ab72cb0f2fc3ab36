// Feeds arbitrary chunks to the command decoder and the field splitter, and
// checks what they promise about their results.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/session/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace icdserver;
  const std::string_view chunk(reinterpret_cast<const char*>(data), size);
  const LetterSum word = letterSum(chunk);
  if (word.end > size || word.sum < 0) {
    std::abort();
  }
  std::string arguments = "unchanged";
  const int index = decodeCommand(chunk, arguments);
  if (index < 0 || index > CMD_UNKNOWN) {
    std::abort();
  }
  if (index == CMD_UNKNOWN ? arguments != "unchanged" : arguments.size() > size) {
    std::abort();
  }
  const int count = tokenizeArguments(index == CMD_UNKNOWN ? chunk : std::string_view(arguments));
  if (count < 0 || static_cast<size_t>(count) != tokenTable.size()) {
    std::abort();
  }
  for (const std::string& field : tokenTable) {
    if (field.empty() || field.find_first_of(std::string_view("$\r\n\0", 4)) != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
