// Bounded waiting for a condition that another thread makes true.
#pragma once

#include <chrono>
#include <thread>

namespace icdserver::testing {

/// Polls condition every millisecond; false when it is still false after timeoutMs.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace icdserver::testing
