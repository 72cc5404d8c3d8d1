// Auto-reset event for one waiting thread, on a futex: a set event releases
// the wait and is reset by it; a wait that times out also leaves it reset.
// Set costs one atomic operation and makes a system call only when the
// waiter is asleep, so a producer never pays for a consumer that is busy.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

namespace kt {

class TAutoResetEvent {
 public:
  void Set() {
    const uint32_t before = state_.fetch_or(kSet, std::memory_order_acq_rel);
    if (before & kSleeping) Wake();
  }

  // Acquire: whoever resets has seen what the setter published before it set.
  void Reset() { state_.fetch_and(~kSet, std::memory_order_acq_rel); }

  // True when the event was set before the timeout passed. Only one thread
  // may wait at a time. (No spin before sleeping: measured, it slowed the
  // wake-up and gained no throughput.)
  bool WaitFor(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    uint32_t state = state_.load(std::memory_order_acquire);
    for (;;) {
      if (state & kSet) return Consume();
      if (!(state & kSleeping)) {
        if (!state_.compare_exchange_weak(state, state | kSleeping, std::memory_order_acq_rel)) continue;
        state |= kSleeping;
      }
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return Consume();
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      // Sleeps only while the word still reads "sleeping, not set", so a Set
      // between the exchange above and this call is never missed.
      syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, state, &relative, nullptr, 0);
      state = state_.load(std::memory_order_acquire);
    }
  }

 private:
  static constexpr uint32_t kSet = 1;
  static constexpr uint32_t kSleeping = 2;

  // Takes the event (and the sleeping mark) away; true when it was set.
  bool Consume() { return (state_.exchange(0, std::memory_order_acq_rel) & kSet) != 0; }

  void Wake() { syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }

  uint32_t *Word() { return reinterpret_cast<uint32_t *>(&state_); }

  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  std::atomic<uint32_t> state_{0};
};

}  // namespace kt
