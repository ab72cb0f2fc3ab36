// The trace file of icdsim: every byte run on the line, both ways, one line
// each with the seconds since the start, and notes on what the device did.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace icdsim {

class Trace {
 public:
  Trace() = default;
  ~Trace() { close(); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  /// Creates or truncates the file; false with the system's error text.
  bool open(const std::string& path, std::string& error);
  void close();
  bool active() const { return file_ != nullptr; }

  /// "  0.012345 host> 68 6C 00 D4 2B 16": bytes received from the host.
  void fromHost(const std::vector<uint8_t>& bytes) { line("host>", bytes, {}); }
  /// "  0.012400 icd>  06": bytes the device sent.
  void toHost(const std::vector<uint8_t>& bytes) { line("icd> ", bytes, {}); }
  /// "  0.012400 note  text".
  void note(const std::string& text) { line("note ", {}, text); }

 private:
  void line(const char* who, const std::vector<uint8_t>& bytes, const std::string& text);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace icdsim
