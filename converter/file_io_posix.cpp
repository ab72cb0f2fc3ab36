/*
 * Implements the helpers of file_io.h with the C library and POSIX stat calls. Names go to the
 * system unchanged, as bytes. Each failure reason is strerror's text for errno.
 */
#include "converter/file_io.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace tarnwick {

std::string error_text(int error) { return std::strerror(error); }

std::FILE* open_file(const std::string& path, const char* mode, std::string* reason) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) *reason = error_text(errno);
  return file;
}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

uint64_t file_size(std::FILE* file) {
  struct stat info {};
  // A pipe, device or folder is not a regular file, so it reports 0, the same as a failed fstat.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool is_same_file(std::FILE* file, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return fstat(fileno(file), &open_file) == 0 && stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

std::FILE* open_temp_file(std::string* reason) {
  errno = 0;
  std::FILE* file = std::tmpfile();
  if (!file) *reason = error_text(errno);
  return file;
}

}  // namespace tarnwick
