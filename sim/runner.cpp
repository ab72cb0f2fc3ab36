/*
 * Runs the target on a thread of its own while the protocol thread starts, stops, steps and
 * reaches it. Both sides share state under mutex_ and a single condition variable, changed_. A
 * request sets its wish (haltWanted_, pauseWanted_, quit_), raises attention_ and waits until
 * loop() reports Halted or Parked. The core thread drops the lock while instructions execute and
 * takes it back only between phases.
 */
#include "sim/runner.h"

#include <algorithm>
#include <chrono>

namespace icdsim {

// A negative mips counts as 0, which runs unpaced. The thread starts at once and waits in loop()
// until run() sets Running.
Runner::Runner(Target& target, double mips) : target_(target), mips_(mips > 0 ? mips : 0) {
  thread_ = std::thread([this] { loop(); });
}

Runner::~Runner() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    // Raising attention_ makes a running phase return, so loop() sees quit_ and the join does not
    // wait for a break.
    attention_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
  thread_.join();
}

void Runner::run() {
  std::unique_lock lock(mutex_);
  // The pause may end with the core halted at its break address, so the state is tested only after
  // it.
  pauseCore(lock);
  breakAddress_ = target_.breakAddress();
  if (state_ == State::Halted) {
    pauseWanted_ = false;
    // Pacing counts afresh from here, so time spent halted is not made up by running faster.
    pacedStart_ = Clock::now();
    pacedDone_ = 0;
    target_.leaveMonitor();
    state_ = State::Running;
    running_.store(true, std::memory_order_release);
    changed_.notify_all();
    return;
  }
  releaseCore();
}

void Runner::halt() {
  std::unique_lock lock(mutex_);
  if (state_ == State::Halted) {
    return;
  }
  haltWanted_ = true;
  attention_.store(true, std::memory_order_relaxed);
  changed_.notify_all();
  changed_.wait(lock, [this] { return state_ == State::Halted; });
}

bool Runner::step() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Halted) {
    return false;
  }
  // The user's registers are back for the one instruction and go into the save cells again after
  // it.
  target_.leaveMonitor();
  icdsim::step(target_.machine());
  target_.enterMonitor();
  executed_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void Runner::reset() {
  halt();
  std::lock_guard lock(mutex_);
  target_.reset();
}

void Runner::pauseCore(std::unique_lock<std::mutex>& lock) {
  if (state_ != State::Running) {
    return;
  }
  pauseWanted_ = true;
  attention_.store(true, std::memory_order_relaxed);
  changed_.notify_all();
  // The core parks, or halts at its break address on the way.
  changed_.wait(lock, [this] { return state_ != State::Running; });
}

void Runner::releaseCore() {
  // Clearing the wish wakes the core thread that waits Parked in loop().
  if (pauseWanted_) {
    pauseWanted_ = false;
    changed_.notify_all();
  }
}

void Runner::becomeHalted() {
  target_.enterMonitor();
  state_ = State::Halted;
  haltWanted_ = false;
  running_.store(false, std::memory_order_release);
  changed_.notify_all();
}

void Runner::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || state_ == State::Running; });
    if (quit_) {
      return;
    }
    // Copied under the lock, since run() may change breakAddress_ while the phase runs.
    const uint32_t breakAddress = breakAddress_;
    // The lock stays free while instructions execute, so requests can be posted and the pacing
    // wait can take it.
    lock.unlock();
    const PhaseEnd end = runPhase(breakAddress);
    lock.lock();
    attention_.store(false, std::memory_order_relaxed);
    if (quit_) {
      return;
    }
    // A halt outranks a pause; a pauseCore waiter also wakes on Halted.
    if (end == PhaseEnd::Break || haltWanted_) {
      becomeHalted();
      continue;
    }
    if (pauseWanted_) {
      state_ = State::Parked;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !pauseWanted_ || quit_; });
      state_ = State::Running;
    }
  }
}

// Each phase executes before it looks at the attention flag, so that a host
// that asks for memory back to back cannot starve the program.
Runner::PhaseEnd Runner::runPhase(uint32_t breakAddress) {
  Machine& m = target_.machine();
  if (mips_ == 0) {
    for (;;) {
      const RunResult r = icdsim::run(m, POLL_INTERVAL, breakAddress);
      executed_.fetch_add(r.executed, std::memory_order_relaxed);
      if (r.end == RunEnd::Break) {
        return PhaseEnd::Break;
      }
      if (attention_.load(std::memory_order_relaxed)) {
        return PhaseEnd::Attention;
      }
    }
  }
  // Paced: slices of about a millisecond's worth, each started no earlier
  // than the pace since the run began allows.
  const double perSecond = mips_ * 1e6;
  // About a millisecond's instructions, between 1 and POLL_INTERVAL: mips 2 gives 2000, mips
  // 0.0005 gives 1, mips 100 gives 16384.
  const uint64_t slice = std::clamp<uint64_t>(static_cast<uint64_t>(perSecond / 1000), 1, POLL_INTERVAL);
  for (;;) {
    const RunResult r = icdsim::run(m, slice, breakAddress);
    executed_.fetch_add(r.executed, std::memory_order_relaxed);
    pacedDone_ += r.executed;
    if (r.end == RunEnd::Break) {
      return PhaseEnd::Break;
    }
    // When pacedDone_ instructions are due since pacedStart_: at mips 1, 5000 done gives the start
    // plus 5 ms.
    const auto due =
        pacedStart_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pacedDone_ / perSecond));
    if (due > Clock::now()) {
      std::unique_lock lock(mutex_);
      // Waiting on changed_ instead of sleeping lets a halt, pause or quit cut the wait short.
      changed_.wait_until(lock, due, [this] { return attention_.load(std::memory_order_relaxed); });
    }
    if (attention_.load(std::memory_order_relaxed)) {
      return PhaseEnd::Attention;
    }
  }
}

}  // namespace icdsim
