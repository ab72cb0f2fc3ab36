#include "converter/write_behind.h"

#include <system_error>

#include "converter/listing_converter.h"

namespace tarnwick {

WriteBehind::WriteBehind(ByteSink& sink, size_t capacity, size_t count) : sink_(sink) {
  for (size_t i = 0; i < count; ++i) {
    buffers_.push_back(std::make_unique<char[]>(capacity));
    free_.push_back(buffers_.back().get());
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: running() is false and the caller writes itself.
  }
}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

char* WriteBehind::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (free_.empty()) work_.notify_one();  // a single piece may wait unwritten (hand_over)
  written_.wait(lock, [this] { return !free_.empty(); });
  char* buffer = free_.back();
  free_.pop_back();
  return buffer;
}

void WriteBehind::hand_over(char* buffer, size_t size) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({buffer, size});
    // Waking the writer costs the system a good deal; it is woken for two
    // pieces at a time (take and drain wake it for one).
    wake = queue_.size() >= 2;
  }
  if (wake) work_.notify_one();
}

bool WriteBehind::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  work_.notify_one();
  written_.wait(lock, [this] { return queue_.empty(); });
  return !failed();
}

void WriteBehind::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;  // stopping, and everything is written
    const Piece piece = queue_.front();
    lock.unlock();
    // After a failed write the output is broken off: nothing later is written.
    if (!failed() && !sink_.write(piece.data, piece.size)) failed_.store(true, std::memory_order_relaxed);
    lock.lock();
    queue_.pop_front();
    free_.push_back(piece.data);
    written_.notify_all();
  }
}

}  // namespace tarnwick
