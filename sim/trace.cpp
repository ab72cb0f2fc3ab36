/*
 * Writes a trace file: open truncates it, writes a header with the local start time and resets the
 * clock that line measures from; line writes one record under mutex_ so concurrent writers never
 * interleave; close, also run by open and the destructor, ends it.
 */
#include "sim/trace.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace icdsim {

bool Trace::open(const std::string& path, std::string& error) {
  // Lets open be called again on a live trace without leaking the earlier file.
  close();
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  start_ = std::chrono::steady_clock::now();
  const std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(file_, "# icdsim trace, started %s; seconds since then, who, bytes in hex\n", stamp);
  std::fflush(file_);
  return true;
}

void Trace::close() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void Trace::line(const char* who, const std::vector<uint8_t>& bytes, const std::string& text) {
  std::lock_guard lock(mutex_);
  // Records made before open or after close are dropped.
  if (file_ == nullptr) {
    return;
  }
  // For example, 12.3456 ms after open prints as "   0.012346".
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(file_, "%11.6f %s", seconds, who);
  for (uint8_t b : bytes) {
    std::fprintf(file_, " %02X", b);
  }
  if (!text.empty()) {
    std::fprintf(file_, " %s", text.c_str());
  }
  std::fputc('\n', file_);
  // Flushing each record keeps the file complete up to its last line if the process ends abruptly.
  std::fflush(file_);
}

}  // namespace icdsim
