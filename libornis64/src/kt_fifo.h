// TFifo: the byte ring between the reader thread (one producer) and the
// caller's thread (one consumer). Copies run outside every lock; each side
// publishes its index after its copy, so the other never sees bytes that are
// not there yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
  int32_t Write(const uint8_t *data, int32_t length);
  // Consumer only: takes up to `length` bytes; returns how many.
  int32_t Read(uint8_t *buffer, int32_t length);
  // Bytes held at once when there are any; otherwise waits for a write or
  // the timeout and returns 0.
  int32_t WaitForData(int32_t timeout_ms);

 private:
  TFifo(int32_t capacity, std::unique_ptr<uint8_t[]> buffer);

  int32_t Held(int32_t write_index, int32_t read_index) const {
    return write_index > read_index ? write_index - read_index - 1
                                    : write_index - read_index + capacity_;
  }

  // Keeps the consumer's emptiness test with its event reset apart from the
  // producer's publication with its event set, so no wake-up is lost.
  std::mutex signal_lock_;
  TAutoResetEvent data_event_;
  const std::unique_ptr<uint8_t[]> buffer_;
  const int32_t capacity_;
  const int32_t buffer_length_;
  // Position of the next byte to write (producer's) and of the last byte
  // taken (consumer's). Empty when write = read + 1, full when equal.
  std::atomic<int32_t> write_index_{1};
  std::atomic<int32_t> read_index_{0};
};

}  // namespace kt
