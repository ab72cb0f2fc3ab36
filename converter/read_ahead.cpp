#include "converter/read_ahead.h"

#include <system_error>
#include <utility>

#include "converter/listing_reader.h"

namespace tarnwick {

ReadAhead::ReadAhead(ByteSource& source, size_t head_room, size_t capacity, size_t padding, size_t count,
                     AfterRead after_read)
    : source_(source), head_room_(head_room), capacity_(capacity), after_read_(std::move(after_read)) {
  for (size_t i = 0; i < count; ++i) {
    buffers_.push_back(std::make_unique<char[]>(head_room + capacity + padding));
    free_.push_back(i);
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: running() is false and the caller reads itself.
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_one();
  thread_.join();
}

ReadAhead::Filled ReadAhead::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (queue_.empty()) room_.notify_one();  // a single free buffer may wait unread (give_back)
  filled_.wait(lock, [this] { return !queue_.empty(); });
  const Filled filled = queue_.front();
  queue_.pop_front();
  return filled;
}

void ReadAhead::give_back(const Filled& filled) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(filled.number);
    // Waking the reading thread costs the system a good deal; it is woken
    // for two buffers at a time (take wakes it for one).
    wake = free_.size() >= 2;
  }
  if (wake) room_.notify_one();
}

void ReadAhead::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    room_.wait(lock, [this] { return !free_.empty() || stopping_; });
    if (stopping_) return;
    const size_t number = free_.back();
    free_.pop_back();
    lock.unlock();
    char* buffer = buffers_[number].get();
    const std::ptrdiff_t got = source_.read(buffer + head_room_, capacity_);
    if (got > 0 && after_read_) after_read_(number, buffer, static_cast<size_t>(got));
    lock.lock();
    queue_.push_back({buffer, got < 0 ? -1 : got, number});
    filled_.notify_one();
    if (got <= 0) return;  // the end, or a failure: nothing more is read
  }
}

}  // namespace tarnwick
