// The core's own thread: runs the target until its PC reaches the break
// address or the ICD asks it to halt, while the protocol thread goes on
// answering. The protocol thread reaches the target's state only through
// this class: directly while the target is halted, and by pausing the core
// for the moment of the access while it runs (the program does not notice).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "sim/target.h"

namespace icdsim {

class Runner {
 public:
  /// Instructions between two looks at the halt request.
  static constexpr uint64_t POLL_INTERVAL = 1 << 14;

  /// mips paces the core at that many million instructions a second; 0 runs
  /// it as fast as it goes.
  Runner(Target& target, double mips);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  bool running() const { return running_.load(std::memory_order_acquire); }
  /// Leaves the monitor and runs from the PC until it has executed the
  /// instruction at the break cell's address. When the target runs already
  /// it goes on, with the break cell read again.
  void run();
  /// Stops the target and enters the monitor; returns once it has stopped.
  void halt();
  /// Executes one instruction; false (nothing done) while the target runs.
  bool step();
  /// Halts, clears the core and sets the PC to 0.
  void reset();

  /// Calls fn(Target&) with the core stopped, and gives its result.
  template <typename F>
  auto access(F&& fn) {
    std::unique_lock lock(mutex_);
    pauseCore(lock);
    struct Release {
      Runner* self;
      ~Release() { self->releaseCore(); }
    } release{this};
    return fn(target_);
  }

  /// Instructions executed since the start (updated once per slice).
  uint64_t executed() const { return executed_.load(std::memory_order_relaxed); }

 private:
  using Clock = std::chrono::steady_clock;
  enum class State { Halted, Running, Parked };
  enum class PhaseEnd { Break, Attention };

  void loop();
  PhaseEnd runPhase(uint32_t breakAddress);
  /// With the lock held: waits until the core stands still.
  void pauseCore(std::unique_lock<std::mutex>& lock);
  /// With the lock held: lets a paused core go on.
  void releaseCore();
  /// With the lock held: the core has stopped for good; enter the monitor.
  void becomeHalted();

  Target& target_;
  const double mips_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Halted;
  bool haltWanted_ = false;
  bool pauseWanted_ = false;
  bool quit_ = false;
  uint32_t breakAddress_ = NO_BREAK;
  /// Polled (relaxed) by the running core every POLL_INTERVAL instructions.
  std::atomic<bool> attention_{false};
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> executed_{0};
  /// The pace of a paced core counts from the start of the run (core thread).
  Clock::time_point pacedStart_;
  uint64_t pacedDone_ = 0;
  std::thread thread_;
};

}  // namespace icdsim
