// Where the server looks for a program's source files besides SOURCE_DIR: its
// parent directory, computed by the rule below. The front ends check the same
// places before they start a session, so both use this one definition.
#pragma once

#include <optional>
#include <string>

namespace m16paths {

/// The parent directory of dir, ending in its separator: the text up to and
/// including its last '/' or '\' before the last character (a trailing
/// separator is ignored, and the first character never counts); none for a
/// text of fewer than three characters or without such a separator.
inline std::optional<std::string> parent_directory(const std::string& dir) {
  if (dir.size() < 3) {
    return std::nullopt;
  }
  for (size_t i = dir.size() - 2; i >= 1; --i) {
    if (dir[i] == '/' || dir[i] == '\\') {
      return dir.substr(0, i + 1);
    }
  }
  return std::nullopt;
}

}  // namespace m16paths
