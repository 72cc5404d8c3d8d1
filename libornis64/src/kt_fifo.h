// TFifo: the byte ring between the reader thread (one producer) and the
// caller's thread (one consumer). Neither side takes a lock: each owns one
// byte count and one position in the ring, copies into (or out of) the part
// of the ring the other cannot touch, and publishes its count with release
// ordering after its copy, so the other side, loading it with acquire
// ordering, never sees bytes that are not there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "kt_event.h"

namespace kt {

class TFifo {
 public:
  static constexpr int32_t kMinCapacity = 1048576;
  // BufferLength = Capacity + 1 must fit a signed 32-bit value.
  static constexpr int32_t kMaxCapacity = 2147483646;

  // Capacity raised to kMinCapacity and clipped to kMaxCapacity. Returns null
  // when the ring cannot be allocated; never throws.
  static std::unique_ptr<TFifo> Create(int32_t capacity) noexcept;
  virtual ~TFifo() = default;

  TFifo(const TFifo &) = delete;
  TFifo &operator=(const TFifo &) = delete;

  int32_t Capacity() const { return capacity_; }
  int32_t Available() const;
  int32_t FreeSpace() const;
  // Producer only: stores up to `length` bytes, as many as fit; returns that.
  // Costs no system call unless the consumer sleeps in WaitForData.
  int32_t Write(const uint8_t *data, int32_t length);
  // Consumer only: takes up to `length` bytes; returns how many. A read that
  // finds the FIFO empty resets the data event.
  int32_t Read(uint8_t *buffer, int32_t length);
  // Consumer only: the bytes held at once when there are any; otherwise waits
  // for a write or the timeout and returns 0. The event is auto-reset: one
  // left set by a draining read ends the next wait at once.
  int32_t WaitForData(int32_t timeout_ms);

 private:
  TFifo(int32_t capacity, std::unique_ptr<uint8_t[]> buffer);

  // The data event is set while the producer's count differs from the one
  // the consumer last reset it at: every write sets it, and no write can
  // bring the 64-bit count back to an old value.
  bool EventSet(uint64_t written) const { return written != event_reset_at_; }

  // How long WaitForData watches for a write before it goes to sleep.
  static constexpr std::chrono::microseconds kSpin{1};

  // Apart from both sides' fields: the adjacent-line prefetcher moves lines
  // in pairs, so 128 bytes keep the two sides off each other's lines.
  static constexpr size_t kSeparation = 128;

  const std::unique_ptr<uint8_t[]> buffer_;
  const int32_t capacity_;
  const int32_t buffer_length_;

  // Producer's line. Bytes written since creation, and the position of the
  // next byte to write (1 in a new ring, as the read position starts after
  // 0). Beside them the producer's last look at the consumer's count: loaded
  // again only when that look shows too little room, so in a steady stream
  // the lines rarely travel between the cores.
  alignas(kSeparation) std::atomic<uint64_t> written_{0};
  int32_t write_position_ = 1;
  uint64_t producer_read_ = 0;

  // Consumer's line, likewise: bytes taken, the position of the next byte to
  // take, its last look at the producer's count, and the count at which the
  // data event was last reset.
  alignas(kSeparation) std::atomic<uint64_t> read_{0};
  int32_t read_position_ = 1;
  uint64_t consumer_written_ = 0;
  uint64_t event_reset_at_ = 0;

  // Written only when the consumer goes to sleep, so the producer's look at
  // it on every write finds it in its own cache.
  alignas(kSeparation) WakeUp wake_up_;

  static_assert(std::atomic<uint64_t>::is_always_lock_free);
};

}  // namespace kt
