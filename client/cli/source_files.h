// The program's source files as icdclient shows them: found by name in the
// source directories, read once, and kept (a bounded number of bounded files).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace icdclient {

class SourceFiles {
 public:
  /// Files are looked up in each directory in turn, then as named.
  explicit SourceFiles(std::vector<std::string> directories) : directories_(std::move(directories)) {}

  /// Text of line (1-based) of file, without its line end.
  std::optional<std::string> line(const std::string& file, long line);
  /// Lines first..last that exist, each as "NUMBER\tTEXT"; the line marked
  /// is prefixed with '>' instead of a blank.
  std::vector<std::string> listing(const std::string& file, long first, long last, long marked);
  /// Number of lines of file (0 when it cannot be read).
  long lineCount(const std::string& file);

  static constexpr size_t kMaxFileBytes = 4 << 20;
  static constexpr size_t kMaxFiles = 16;

 private:
  const std::vector<std::string>* load(const std::string& file);
  std::vector<std::string> directories_;
  std::map<std::string, std::optional<std::vector<std::string>>> files_;
};

/// The directory that holds dir ("a/b" gives "a", "b" gives "."), for a source
/// directory's parent.
std::string parentDirectory(const std::string& dir);

}  // namespace icdclient
