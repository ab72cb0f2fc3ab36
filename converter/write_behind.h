// Writes full output buffers on a thread of its own while the conversion fills
// the next one, so that the system's copying of the output into the file runs
// beside the conversion instead of after each buffer. A fixed number of
// buffers goes round, which bounds the memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

class ByteSink;

class WriteBehind {
 public:
  /// count buffers of capacity bytes (count at least 2). running() tells
  /// whether the writer thread could be started.
  WriteBehind(ByteSink& sink, size_t capacity, size_t count);
  /// Writes what was handed over, then ends the thread.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  bool running() const { return thread_.joinable(); }

  /// A buffer of capacity bytes to fill; waits while all others are queued.
  char* take();
  /// Queues the first size bytes of a buffer from take() for writing.
  void hand_over(char* buffer, size_t size);
  /// Waits until everything handed over is written; false when a write failed.
  bool drain();
  /// A write has failed; nothing handed over after it is written.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  struct Piece {
    char* data;
    size_t size;
  };

  void run();

  ByteSink& sink_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::mutex mutex_;
  std::condition_variable work_;     // the writer waits for a piece or the end
  std::condition_variable written_;  // take() and drain() wait for the writer
  std::deque<Piece> queue_;          // handed over, not yet written (front: being written)
  std::vector<char*> free_;
  bool stopping_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tarnwick
