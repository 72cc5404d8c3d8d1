// The camera's data FIFO in front of the bulk endpoint: a few whole frames,
// sent as 512-byte packets (the last packet of a frame short when the frame
// size is not a multiple of 512).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace vcam {

class FrameBuffer {
 public:
  static constexpr size_t kDefaultCapacity = 4;

  struct Take {
    int error = 0;          // 0 or usb_error::kOverflow
    size_t bytes = 0;       // bytes placed at the start of the space
    bool complete = false;  // the transfer ends: space full, short packet or overflow
  };

  explicit FrameBuffer(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  bool full() const { return frames_.size() >= capacity_; }
  bool empty() const { return frames_.empty(); }
  size_t frames() const { return frames_.size(); }
  void push(std::vector<uint8_t> frame) { frames_.push_back(std::move(frame)); }
  void clear();
  // A recycled frame buffer of `size` bytes, to keep allocation off the stream.
  std::vector<uint8_t> spare(size_t size);

  // Moves the packets that are ready into `space` by the USB rules: whole
  // packets while they fit; a short packet ends the transfer; a packet larger
  // than the space left is lost and gives an overflow.
  Take take(std::span<uint8_t> space);

 private:
  size_t capacity_;
  std::deque<std::vector<uint8_t>> frames_;
  size_t offset_ = 0;  // bytes of the front frame already sent
  std::vector<std::vector<uint8_t>> spares_;
};

}  // namespace vcam
