#include "kt_fifo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kt {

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
  const int32_t w = write_index_.load(std::memory_order_acquire);
  const int32_t r = read_index_.load(std::memory_order_acquire);
  return Held(w, r);
}

int32_t TFifo::FreeSpace() const { return capacity_ - Available(); }

int32_t TFifo::Write(const uint8_t *data, int32_t length) {
  if (length <= 0) return 0;
  int32_t w = write_index_.load(std::memory_order_relaxed);
  int32_t free_space = capacity_ - Held(w, producer_read_index_);
  if (free_space < length) {
    producer_read_index_ = read_index_.load(std::memory_order_acquire);
    free_space = capacity_ - Held(w, producer_read_index_);
  }
  if (free_space == 0) return 0;
  length = std::min(length, free_space);

  const int32_t first = std::min(buffer_length_ - w, length);
  std::memcpy(buffer_.get() + w, data, static_cast<size_t>(first));
  w += first;
  if (w == buffer_length_) w = 0;
  if (first < length) {
    std::memcpy(buffer_.get() + w, data + first, static_cast<size_t>(length - first));
    w += length - first;
    if (w == buffer_length_) w = 0;
  }

  // Published before the event is set: a consumer woken by it, or one that
  // finds it set, sees these bytes.
  write_index_.store(w, std::memory_order_release);
  data_event_.Set();
  return length;
}

int32_t TFifo::Read(uint8_t *buffer, int32_t length) {
  int32_t r = read_index_.load(std::memory_order_relaxed);
  int32_t held = Held(consumer_write_index_, r);
  if (held < length || held == 0) {
    consumer_write_index_ = write_index_.load(std::memory_order_acquire);
    held = Held(consumer_write_index_, r);
  }
  if (held == 0) {
    // No wake-up is lost to this reset: should it clear a Set that came
    // after the load above, it acquires that write's index with it, and
    // WaitForData's first look at the FIFO finds the bytes.
    data_event_.Reset();
    return 0;
  }
  if (length <= 0) return 0;
  length = std::min(length, held);

  int32_t start = r + 1;
  if (start == buffer_length_) start = 0;
  const int32_t first = std::min(buffer_length_ - start, length);
  std::memcpy(buffer, buffer_.get() + start, static_cast<size_t>(first));
  r = start + first - 1;
  if (first < length) {
    // The rest starts at the beginning of the ring.
    std::memcpy(buffer + first, buffer_.get(), static_cast<size_t>(length - first));
    r = length - first - 1;
  }

  read_index_.store(r, std::memory_order_release);
  return length;
}

int32_t TFifo::WaitForData(int32_t timeout_ms) {
  const int32_t held = Available();
  if (held != 0) return held;
  data_event_.WaitFor(std::chrono::milliseconds(std::max(timeout_ms, 0)));
  return 0;
}

}  // namespace kt
