// The wake-up behind TFifo's data event, on a futex. The consumer raises the
// word before it sleeps and the producer, after each publication, looks at
// it: it pays an atomic exchange and a system call only when the consumer
// sleeps or is about to. Whether there is news is the FIFO's business (its
// byte counts); this carries only the sleep and the wake-up.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

namespace kt {

class WakeUp {
 public:
  // Consumer: announces the sleep. The caller then takes its last look at
  // the producer's count, with a seq_cst load, and sleeps only if that shows
  // nothing new.
  //
  // This pairs with the producer's seq_cst store of its count and its
  // seq_cst load of the word in WakeIfAsleep. All four operations fall in
  // one total order, so the two loads cannot both miss the other side's
  // store: either the consumer's last look finds the news, or the producer
  // finds the word raised and wakes it. (Release and acquire alone would let
  // each load pass its thread's earlier store, and the wake-up be lost.)
  // The futex sleeps only while the word is still raised, so a wake-up that
  // comes before the sleep is not lost either.
  void Announce() { word_.store(kAsleep, std::memory_order_seq_cst); }

  // Consumer: the sleep is over (or was never taken).
  void Withdraw() { word_.store(kAwake, std::memory_order_relaxed); }

  // Consumer, after Announce: sleeps at most `nanoseconds` while the word is
  // raised. Returns early on a wake-up, a signal, or a word already lowered;
  // the caller looks again either way.
  void Sleep(int64_t nanoseconds) {
    timespec relative{static_cast<time_t>(nanoseconds / 1000000000),
                      static_cast<long>(nanoseconds % 1000000000)};
    syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, kAsleep, &relative, nullptr, 0);
  }

  // Producer, after publishing its count with a seq_cst store (see
  // Announce). The load is plain on the hot path: the word stays in both
  // caches while nobody sleeps. The exchange lowers the word, so that only
  // one write pays the system call for one sleep; its order does not matter,
  // as the consumer looks at the count again after every return.
  void WakeIfAsleep() {
    if (word_.load(std::memory_order_seq_cst) != kAsleep) return;
    if (word_.exchange(kAwake, std::memory_order_relaxed) != kAsleep) return;
    syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }

 private:
  static constexpr uint32_t kAwake = 0;
  static constexpr uint32_t kAsleep = 1;

  uint32_t *Word() { return reinterpret_cast<uint32_t *>(&word_); }

  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  std::atomic<uint32_t> word_{kAwake};
};

}  // namespace kt
