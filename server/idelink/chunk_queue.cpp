/*
 * Every member holds mutex_ for its whole body, so the receive thread's append and the main
 * thread's read, peek and waitRead never see chunks_ and bytes_ out of step. bytes_ rises by a
 * chunk's size plus CHUNK_OVERHEAD on append, falls by the same in takeFront, and clear sets it
 * back to zero.
 */
#include "server/idelink/chunk_queue.h"

namespace icdserver {

void ChunkQueue::append(std::string chunk) {
  {
    std::lock_guard lock(mutex_);
    bytes_ += chunk.size() + CHUNK_OVERHEAD;
    chunks_.push_back(std::move(chunk));
  }
  // The lock is released before the notify, so a woken waitRead caller can take the mutex at once.
  changed_.notify_all();
}

bool ChunkQueue::read(std::string& text) {
  text.clear();
  std::lock_guard lock(mutex_);
  if (chunks_.empty()) {
    return false;
  }
  takeFront(text);
  return true;
}

bool ChunkQueue::peek(std::string& text) const {
  text.clear();
  std::lock_guard lock(mutex_);
  if (chunks_.empty()) {
    return false;
  }
  text = chunks_.front();
  return true;
}

bool ChunkQueue::anyBeginsWith(std::initializer_list<std::string_view> prefixes) const {
  std::lock_guard lock(mutex_);
  for (const std::string& chunk : chunks_) {
    for (const std::string_view prefix : prefixes) {
      if (std::string_view(chunk).substr(0, prefix.size()) == prefix) {
        return true;
      }
    }
  }
  return false;
}

void ChunkQueue::wakeWaiters() {
  // Taking the lock orders this wake-up after any waiter's test of its
  // condition, so the wake-up cannot fall between the test and the wait.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void ChunkQueue::clear() {
  std::lock_guard lock(mutex_);
  chunks_.clear();
  bytes_ = 0;
}

size_t ChunkQueue::size() const {
  std::lock_guard lock(mutex_);
  return chunks_.size();
}

size_t ChunkQueue::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void ChunkQueue::takeFront(std::string& text) {
  text = std::move(chunks_.front());
  chunks_.pop_front();
  // text now holds the moved chunk, so this takes off exactly what append added: "abc" adds and
  // removes 3 + 64.
  bytes_ -= text.size() + CHUNK_OVERHEAD;
}

}  // namespace icdserver
