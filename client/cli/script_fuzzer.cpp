// Script lines of firmware tests on arbitrary bytes: `expect` parsing, and the
// JUnit report's escaping of what scripts and the server put into it (test
// names, messages, output). Nothing may crash or read out of bounds, and the
// escaped text must hold no markup character and only UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/cli/expect.h"
#include "client/cli/junit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  icdclient::Expectation expectation;
  std::string error;
  icdclient::parseExpectation(text, expectation, error);

  const std::string escaped = icdclient::xmlEscape(text);
  for (size_t i = 0; i < escaped.size();) {
    const unsigned char c = static_cast<unsigned char>(escaped[i]);
    if (c == '<' || c == '>' || c == '"' || c == '\'' || c < 0x20) {
      std::abort();
    }
    // A lead byte and its continuation bytes (the escaping keeps only UTF-8).
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > escaped.size()) {
      std::abort();
    }
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(escaped[i + k]) & 0xC0) != 0x80) {
        std::abort();
      }
    }
    i += n;
  }
  return 0;
}
