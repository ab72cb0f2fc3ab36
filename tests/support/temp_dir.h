// A fresh folder for one test's files, on every platform.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace m16::testing {

/// Makes a new, empty folder in the system's temporary folder, named prefix
/// and a random suffix; an empty path when none can be made.
inline std::filesystem::path makeTempDir(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) {
    return {};
  }
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const fs::path dir = base / (prefix + suffix);
    // False without an error when the name is taken: try another.
    if (fs::create_directory(dir, error)) {
      return dir;
    }
    if (error) {
      return {};
    }
  }
  return {};
}

}  // namespace m16::testing
