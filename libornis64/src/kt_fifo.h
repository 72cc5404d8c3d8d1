// TFifo: the byte ring between the reader thread (one producer) and the
// caller's thread (one consumer). Neither side takes a lock: each owns one
// index, copies into (or out of) the part of the ring the other cannot touch,
// and publishes its index with release ordering after its copy, so the other
// side, loading it with acquire ordering, never sees bytes that are not there.
#pragma once

#include <atomic>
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

  int32_t Held(int32_t write_index, int32_t read_index) const {
    return write_index > read_index ? write_index - read_index - 1 : write_index - read_index + capacity_;
  }

  static constexpr size_t kCacheLine = 64;

  const std::unique_ptr<uint8_t[]> buffer_;
  const int32_t capacity_;
  const int32_t buffer_length_;
  // Each index on a cache line of its own, so a write and a read running at
  // the same time do not take the line from one another.
  // Position of the next byte to write (producer's) and of the last byte
  // taken (consumer's). Empty when write = read + 1, full when equal.
  // Beside each, the owner's last look at the other side's index: it is
  // loaded again only when that look shows too little, so in a steady stream
  // the two lines rarely travel between the cores.
  alignas(kCacheLine) std::atomic<int32_t> write_index_{1};
  int32_t producer_read_index_ = 0;
  alignas(kCacheLine) std::atomic<int32_t> read_index_{0};
  int32_t consumer_write_index_ = 1;
  alignas(kCacheLine) TAutoResetEvent data_event_;
};

}  // namespace kt
