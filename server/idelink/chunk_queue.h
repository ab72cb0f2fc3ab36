// A first-in-first-out queue of received text chunks, shared between the
// receive thread (which appends) and the main thread (which reads and peeks).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <initializer_list>
#include <string>
#include <string_view>

namespace icdserver {

class ChunkQueue {
 public:
  /// What one chunk costs besides its text (the string and the queue's slot),
  /// so that a flood of tiny chunks is bounded as well as one of large ones.
  static constexpr size_t CHUNK_OVERHEAD = 64;

  void append(std::string chunk);
  /// Moves the oldest chunk into text; false (text empty) when there is none.
  bool read(std::string& text);
  /// Copies the oldest chunk into text, leaving it queued; false when there is none.
  bool peek(std::string& text) const;
  /// True when any queued chunk, not only the oldest, begins with one of the
  /// prefixes.
  bool anyBeginsWith(std::initializer_list<std::string_view> prefixes) const;
  /// Waits until a chunk is queued or give_up() holds (tested under the lock at
  /// every wake-up); then as read. give_up must be cheap and must not block.
  template <typename GiveUp>
  bool waitRead(std::string& text, GiveUp give_up);
  /// Wakes waitRead callers so that they test their give_up condition again.
  void wakeWaiters();
  void clear();
  size_t size() const;
  /// Memory the queued chunks take: their text plus CHUNK_OVERHEAD each.
  size_t bytes() const;

 private:
  /// Takes the oldest chunk; the lock is held and a chunk is queued.
  void takeFront(std::string& text);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  size_t bytes_ = 0;
};

template <typename GiveUp>
bool ChunkQueue::waitRead(std::string& text, GiveUp give_up) {
  text.clear();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !chunks_.empty() || give_up(); });
  if (chunks_.empty()) {
    return false;
  }
  takeFront(text);
  return true;
}

}  // namespace icdserver
