/*
 * Queues whole frames and hands them out packet by packet, with offset_ marking the progress in
 * the front frame and held_bytes_ counting what is still unsent. Drained frames go to spares_,
 * where spare() picks up their storage again. push() does not check the capacity, so callers have
 * to ask has_room() first.
 */
#include "frame_buffer.h"

#include <algorithm>
#include <cstring>

#include "usb_types.h"

namespace vcam {

void FrameBuffer::clear() {
  while (!frames_.empty()) {
    spares_.push_back(std::move(frames_.front()));
    frames_.pop_front();
  }
  offset_ = 0;
  held_bytes_ = 0;
}

bool FrameBuffer::has_room(size_t size) const {
  if (frames_.empty()) return true;
  if (capacity_bytes_ == 0) return frames_.size() < kDefaultFrames;
  return held_bytes_ + size <= capacity_bytes_;
}

std::vector<uint8_t> FrameBuffer::spare(size_t size) {
  std::vector<uint8_t> frame;
  if (!spares_.empty()) {
    frame = std::move(spares_.back());
    spares_.pop_back();
  }
  // Reused storage keeps its old bytes, so the caller must overwrite the whole frame.
  frame.resize(size);
  return frame;
}

FrameBuffer::Take FrameBuffer::take(std::span<uint8_t> space) {
  Take t;
  while (!frames_.empty() && !t.complete) {
    const auto &frame = frames_.front();
    // A 1100-byte frame leaves as 512, 512 and 76 bytes, and the 76 end the transfer. A 1024-byte
    // frame has no short packet, so the next frame can follow in the same transfer.
    size_t packet = std::min<size_t>(kBulkPacketSize, frame.size() - offset_);
    size_t room = space.size() - t.bytes;
    if (packet > room) {
      t.error = usb_error::kOverflow;
      t.complete = true;
    } else {
      std::memcpy(space.data() + t.bytes, frame.data() + offset_, packet);
      t.bytes += packet;
      t.complete = packet < kBulkPacketSize || t.bytes == space.size();
    }
    // This also runs after an overflow, which is how the packet that did not fit is dropped.
    offset_ += packet;
    held_bytes_ -= packet;
    if (offset_ == frame.size()) {
      spares_.push_back(std::move(frames_.front()));
      frames_.pop_front();
      offset_ = 0;
    }
  }
  return t;
}

}  // namespace vcam
