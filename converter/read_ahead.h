// Reads the listing on a thread of its own, a few buffers ahead of the
// conversion, so that the system's copying of the listing's bytes runs beside
// the conversion. The reader takes the filled buffers as they are (no further
// copy); a fixed number of buffers goes round, which bounds the memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

class ByteSource;

class ReadAhead {
 public:
  /// Called on the reading thread after each read that gave bytes, with the
  /// buffer's number (0 to count - 1), the buffer and the bytes read.
  using AfterRead = std::function<void(size_t number, const char* buffer, size_t size)>;

  /// count buffers (at least 2), each with head_room free bytes, then room
  /// for capacity bytes read, then padding bytes. running() tells whether the
  /// reading thread could be started.
  ReadAhead(ByteSource& source, size_t head_room, size_t capacity, size_t padding, size_t count,
            AfterRead after_read = nullptr);
  /// Ends the thread once its read at hand is done.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  bool running() const { return thread_.joinable(); }

  struct Filled {
    char* buffer;         ///< the buffer; its bytes start after the head room
    std::ptrdiff_t size;  ///< bytes read; 0 at the end of the input, -1 when the read failed
    size_t number;        ///< which of the buffers it is
  };
  /// The next buffer in the order of the input; waits for it. After a result
  /// of 0 or -1 there is nothing more to take.
  Filled take();
  /// Hands a buffer from take() back to be filled again.
  void give_back(const Filled& filled);

 private:
  void run();

  ByteSource& source_;
  size_t head_room_;
  size_t capacity_;
  AfterRead after_read_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::mutex mutex_;
  std::condition_variable room_;    // the reading thread waits for a free buffer
  std::condition_variable filled_;  // take() waits for a filled one
  std::deque<Filled> queue_;        // filled, in order
  std::vector<size_t> free_;  // numbers of the free buffers
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tarnwick
