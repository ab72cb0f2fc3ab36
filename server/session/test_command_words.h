// Command words for tests: the IDE's own words matter only by their sum.
#pragma once

#include <string>

#include "server/session/protocol.h"

namespace icdserver::testing {

/// A word of lower-case letters with the letter sum of the command index.
inline std::string wordOf(int index) {
  const int sum = commandSum(index);
  const int length = (sum + 121) / 122;
  std::string word(static_cast<size_t>(length), static_cast<char>(sum / length));
  for (int i = 0; i < sum % length; ++i) {
    ++word[static_cast<size_t>(i)];
  }
  return word;
}

}  // namespace icdserver::testing
