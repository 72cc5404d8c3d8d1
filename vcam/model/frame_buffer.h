// The camera's data FIFO in front of the bulk endpoint: whole frames, sent as
// 512-byte packets (the last packet of a frame short when the frame size is
// not a multiple of 512). Its size is a number of bytes, or by default four
// frames whatever their size; it always holds at least one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace vcam {

class FrameBuffer {
 public:
  static constexpr size_t kDefaultFrames = 4;

  struct Take {
    int error = 0;          // 0 or usb_error::kOverflow
    size_t bytes = 0;       // bytes placed at the start of the space
    bool complete = false;  // the transfer ends: space full, short packet or overflow
  };

  // capacity_bytes 0: kDefaultFrames frames.
  explicit FrameBuffer(size_t capacity_bytes = 0) : capacity_bytes_(capacity_bytes) {}
  void set_capacity_bytes(size_t capacity_bytes) { capacity_bytes_ = capacity_bytes; }
  size_t capacity_bytes() const { return capacity_bytes_; }

  // Whether a frame of `size` bytes fits in besides the bytes held.
  bool has_room(size_t size) const;
  bool empty() const { return frames_.empty(); }
  // Bytes of the front frame not yet sent; 0 when empty.
  size_t front_remaining() const { return frames_.empty() ? 0 : frames_.front().size() - offset_; }
  size_t frames() const { return frames_.size(); }
  void push(std::vector<uint8_t> frame) {
    held_bytes_ += frame.size();
    frames_.push_back(std::move(frame));
  }
  void clear();
  // A recycled frame buffer of `size` bytes, to keep allocation off the stream.
  std::vector<uint8_t> spare(size_t size);

  // Moves the packets that are ready into `space` by the USB rules: whole
  // packets while they fit; a short packet ends the transfer; a packet larger
  // than the space left is lost and gives an overflow.
  Take take(std::span<uint8_t> space);

 private:
  size_t capacity_bytes_;
  size_t held_bytes_ = 0;  // not yet sent, over all frames
  std::deque<std::vector<uint8_t>> frames_;
  size_t offset_ = 0;  // bytes of the front frame already sent
  std::vector<std::vector<uint8_t>> spares_;
};

}  // namespace vcam
