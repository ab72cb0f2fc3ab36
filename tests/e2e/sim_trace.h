// icdsim's trace of the ICD's line (--trace), read as it grows: what crossed
// the line since the last look. Trace lines read
// "   0.571377 host> 68 39 01 FF A1 5E 16": seconds, who sent, the bytes; a
// request frame starts with the host's lead byte 0x68, then its code.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace e2e {

struct TraceCount {
  long frames = 0;                       ///< request frames
  long bytes = 0;                        ///< bytes both ways
  std::map<std::string, long> requests;  ///< request frames by code ("65": run, "63": step)
};

class SimTrace {
 public:
  explicit SimTrace(std::string path) : path_(std::move(path)) {}

  /// What crossed the line since the last call.
  TraceCount since() {
    std::ifstream in(path_);
    in.seekg(static_cast<std::streamoff>(offset_));
    TraceCount count;
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) {
        break;  // a line still being written: the next call reads it
      }
      offset_ += line.size() + 1;
      std::istringstream words(line);
      std::string stamp, who, byte;
      words >> stamp >> who;
      if (who != "host>" && who != "icd>") {
        continue;
      }
      bool first = true;
      bool frame = false;
      while (words >> byte) {
        ++count.bytes;
        if (frame) {
          ++count.requests[byte];
          frame = false;
        }
        if (first && who == "host>" && byte == "68") {
          ++count.frames;
          frame = true;
        }
        first = false;
      }
    }
    return count;
  }

 private:
  std::string path_;
  size_t offset_ = 0;
};

}  // namespace e2e
