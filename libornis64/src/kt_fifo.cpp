#include "kt_fifo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace kt {
namespace {

// Tells the core that this is a wait loop (frees the pipeline for the other
// hardware thread and spares power).
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

std::unique_ptr<TFifo> TFifo::Create(int32_t capacity) noexcept {
  const int32_t clipped = std::clamp(capacity, kMinCapacity, kMaxCapacity);
  // Not value-initialised: the ring's bytes are only read after being written.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(clipped) + 1]);
  if (!buffer) return nullptr;
  std::unique_ptr<TFifo> fifo(new (std::nothrow) TFifo(clipped, std::move(buffer)));
  return fifo;
}

TFifo::TFifo(int32_t capacity, std::unique_ptr<uint8_t[]> buffer)
    : buffer_(std::move(buffer)), capacity_(capacity), buffer_length_(capacity + 1) {}

int32_t TFifo::Available() const {
  // The consumer's count first: the producer's, loaded after it, is at least
  // as new, so the difference is never negative. It exceeds the capacity
  // only for a third thread that looks while both sides move.
  const uint64_t read = read_.load(std::memory_order_acquire);
  const uint64_t written = written_.load(std::memory_order_acquire);
  return static_cast<int32_t>(std::min<uint64_t>(written - read, static_cast<uint64_t>(capacity_)));
}

int32_t TFifo::FreeSpace() const { return capacity_ - Available(); }

int32_t TFifo::Write(const uint8_t *data, int32_t length) {
  if (length <= 0) return 0;
  // Relaxed: only this thread stores it.
  const uint64_t written = written_.load(std::memory_order_relaxed);
  int32_t free_space = capacity_ - static_cast<int32_t>(written - producer_read_);
  if (free_space < length) {
    // Acquire: the consumer has finished copying out the bytes it counts as
    // taken before this side writes over them.
    producer_read_ = read_.load(std::memory_order_acquire);
    free_space = capacity_ - static_cast<int32_t>(written - producer_read_);
  }
  if (free_space == 0) return 0;
  length = std::min(length, free_space);

  const int32_t first = std::min(buffer_length_ - write_position_, length);
  std::memcpy(buffer_.get() + write_position_, data, static_cast<size_t>(first));
  write_position_ += first;
  if (first < length) {
    // The rest goes to the beginning of the ring.
    std::memcpy(buffer_.get(), data + first, static_cast<size_t>(length - first));
    write_position_ = length - first;
  }
  if (write_position_ == buffer_length_) write_position_ = 0;

  // Release, for a consumer that sees the new count sees the bytes it
  // covers; seq_cst, for the store and the look at the wake-up word pair with
  // the consumer's announcement of its sleep (see WakeUp::Announce).
  written_.store(written + static_cast<uint64_t>(length), std::memory_order_seq_cst);
  wake_up_.WakeIfAsleep();
  return length;
}

int32_t TFifo::Read(uint8_t *buffer, int32_t length) {
  // Relaxed: only this thread stores it.
  const uint64_t read = read_.load(std::memory_order_relaxed);
  int32_t held = static_cast<int32_t>(consumer_written_ - read);
  if (held < length || held == 0) {
    // Acquire: pairs with the producer's release after its copy.
    consumer_written_ = written_.load(std::memory_order_acquire);
    held = static_cast<int32_t>(consumer_written_ - read);
  }
  if (held == 0) {
    // Resets the event at the count just seen; a write after that load
    // sets it again, so no wake-up is lost to the reset.
    event_reset_at_ = consumer_written_;
    return 0;
  }
  if (length <= 0) return 0;
  length = std::min(length, held);

  const int32_t first = std::min(buffer_length_ - read_position_, length);
  std::memcpy(buffer, buffer_.get() + read_position_, static_cast<size_t>(first));
  read_position_ += first;
  if (first < length) {
    // The rest starts at the beginning of the ring.
    std::memcpy(buffer + first, buffer_.get(), static_cast<size_t>(length - first));
    read_position_ = length - first;
  }
  if (read_position_ == buffer_length_) read_position_ = 0;

  // Release: the producer that sees the room has seen this copy finish.
  read_.store(read + static_cast<uint64_t>(length), std::memory_order_release);
  return length;
}

int32_t TFifo::WaitForData(int32_t timeout_ms) {
  const int32_t held = Available();
  if (held != 0) return held;
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto deadline = now + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // In a steady stream the next write is often less than a microsecond
  // away: watching for it that long costs less than the sleep and the
  // wake-up it spares, a system call on each side.
  const auto spin_end = std::min(deadline, now + kSpin);
  // Acquire, as in Read: the bytes behind a count that ends the wait are there.
  uint64_t written = written_.load(std::memory_order_acquire);
  while (!EventSet(written) && Clock::now() < spin_end) {
    cpu_relax();
    written = written_.load(std::memory_order_acquire);
  }
  if (!EventSet(written)) {
    for (;;) {
      wake_up_.Announce();
      // seq_cst: the last look before the sleep (see WakeUp::Announce).
      written = written_.load(std::memory_order_seq_cst);
      if (EventSet(written)) break;
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      wake_up_.Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
    wake_up_.Withdraw();
  }
  // However the wait ended, it leaves the event reset.
  event_reset_at_ = written;
  return 0;
}

}  // namespace kt
