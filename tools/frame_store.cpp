// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frame_store.h"

#include <algorithm>

namespace cli {

// Adds frames into running sums and turns each full group into one column of means; Add closes
// full groups itself, and Finish closes a short last one.
FrameStore::FrameStore(std::size_t pixels, std::size_t average)
    : pixels_(pixels), average_(std::max<std::size_t>(average, 1)), sum_(pixels, 0.0) {}

void FrameStore::Add(std::span<const uint8_t> frame) {
  // An odd last byte is ignored: 5 bytes give 2 values.
  const std::size_t values = std::min(pixels_, frame.size() / 2);
  for (std::size_t i = 0; i < values; ++i)
    sum_[i] += static_cast<double>(frame[2 * i] | (frame[2 * i + 1] << 8));
  ++framesAdded_;
  if (++inGroup_ == average_) Finish();
}

void FrameStore::Finish() {
  if (inGroup_ == 0) return;
  std::vector<double> column(pixels_);
  // Three frames summing to 30 at a pixel give 10, even when average_ is 4.
  std::transform(sum_.begin(), sum_.end(), column.begin(),
                 [n = static_cast<double>(inGroup_)](double sum) { return sum / n; });
  columns_.push_back(std::move(column));
  std::fill(sum_.begin(), sum_.end(), 0.0);
  inGroup_ = 0;
}

}  // namespace cli
