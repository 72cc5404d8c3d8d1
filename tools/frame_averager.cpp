// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frame_averager.h"

#include <algorithm>

namespace cli {

// Sums frames value by value until a group is full, then puts the means into the row and clears
// the sums for the next group. An average of 0 is raised to 1, so each frame then makes a row.
FrameAverager::FrameAverager(std::size_t pixels, std::size_t average)
    : pixels_(pixels), average_(std::max<std::size_t>(average, 1)), sum_(pixels, 0), row_(pixels, 0.0) {}

bool FrameAverager::Add(std::span<const uint8_t> frame) {
  // An odd last byte is ignored: 7 bytes give 3 values.
  const std::size_t values = std::min(pixels_, frame.size() / 2);
  for (std::size_t i = 0; i < values; ++i)
    sum_[i] += static_cast<uint64_t>(frame[2 * i] | (frame[2 * i + 1] << 8));
  if (++inGroup_ < average_) return false;
  const auto n = static_cast<double>(inGroup_);
  for (std::size_t i = 0; i < pixels_; ++i) row_[i] = static_cast<double>(sum_[i]) / n;
  std::fill(sum_.begin(), sum_.end(), 0);
  inGroup_ = 0;
  ++rows_;
  return true;
}

}  // namespace cli
