// Opening files by the names users give, with the system's reason on failure.
// Names are byte strings in the system's narrow encoding (the ANSI code page on
// Windows), without any length limit of the program's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnwick {

/// fopen with a binary mode ("rb", "wb"); on failure null, and *reason holds
/// the system's text for why.
std::FILE* open_file(const std::string& path, const char* mode, std::string* reason);

/// Removes the file; false when that fails.
bool remove_file(const std::string& path);

/// A new temporary file open for reading and writing, removed when it is
/// closed (or when the process ends); null and *reason on failure.
std::FILE* open_temp_file(std::string* reason);

/// Bytes in the open file, or 0 when that cannot be told.
uint64_t file_size(std::FILE* file);

/// True when path names the open file itself, under its own name or another
/// (a symbolic or hard link): the same device and inode, or on Windows the
/// same volume and file index. False when path names no file.
bool is_same_file(std::FILE* file, const std::string& path);

/// The system's text for an errno value.
std::string error_text(int error);

}  // namespace tarnwick
