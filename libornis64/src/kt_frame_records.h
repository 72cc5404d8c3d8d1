// FrameRecords: the stamps of the frames in the FIFO, one per frame, in the
// same order, between the reader thread (one producer) and the thread that
// reads frames through a handle (one consumer). The reader pushes a frame's
// stamp after its bytes, so a consumer that sees a stamp finds the whole
// frame in the FIFO. Lock-free like TFifo: each side owns one index and
// publishes it with release ordering.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

namespace kt {

struct FrameStamp {
  int64_t realtime_ns = 0;
  int64_t monotonic_ns = 0;
  uint32_t flags = 0;  // ORNIS64_FRAME_*
};

class FrameRecords {
 public:
  // Room for `frames` stamps; null when it cannot be had.
  static std::unique_ptr<FrameRecords> Create(int32_t frames) noexcept {
    if (frames <= 0) return nullptr;
    std::unique_ptr<FrameStamp[]> slots(new (std::nothrow) FrameStamp[static_cast<size_t>(frames) + 1]);
    if (!slots) return nullptr;
    return std::unique_ptr<FrameRecords>(new (std::nothrow) FrameRecords(frames + 1, std::move(slots)));
  }

  // Producer: false when full (the FIFO never holds more frames than there
  // are slots, so this does not happen while both are sized together).
  bool Push(const FrameStamp &stamp) {
    const uint32_t write = write_.load(std::memory_order_relaxed);
    const uint32_t next = (write + 1) % size_;
    if (next == read_.load(std::memory_order_acquire)) return false;
    slots_[write] = stamp;
    write_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer: the number of stamps held.
  uint32_t Available() const {
    const uint32_t write = write_.load(std::memory_order_acquire);
    const uint32_t read = read_.load(std::memory_order_relaxed);
    return (write + size_ - read) % size_;
  }

  // Consumer: takes the oldest stamp; false when there is none.
  bool Pop(FrameStamp &stamp) {
    const uint32_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return false;
    stamp = slots_[read];
    read_.store((read + 1) % size_, std::memory_order_release);
    return true;
  }

 private:
  FrameRecords(int32_t size, std::unique_ptr<FrameStamp[]> slots)
      : size_(static_cast<uint32_t>(size)), slots_(std::move(slots)) {}

  const uint32_t size_;
  const std::unique_ptr<FrameStamp[]> slots_;
  alignas(64) std::atomic<uint32_t> write_{0};
  alignas(64) std::atomic<uint32_t> read_{0};
};

}  // namespace kt
