// SPDX-License-Identifier: LGPL-2.1-or-later
// The frames of one grab, kept whole or as means of consecutive groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cli {

class FrameStore {
 public:
  // `pixels`: values kept of each frame; `average`: frames per mean, 1 to
  // keep every frame as it came.
  FrameStore(std::size_t pixels, std::size_t average);

  // One frame of little-endian 16-bit values; values beyond `pixels` are
  // dropped, missing ones count as 0.
  void Add(std::span<const uint8_t> frame);
  // Closes a group that is still short of `average` frames (its mean is
  // taken over the frames it has).
  void Finish();

  std::size_t Pixels() const { return pixels_; }
  std::size_t FramesAdded() const { return framesAdded_; }
  bool Averaged() const { return average_ > 1; }
  // One column per kept frame or per mean, oldest first.
  const std::vector<std::vector<double>> &Columns() const { return columns_; }

 private:
  std::size_t pixels_;
  std::size_t average_;
  std::size_t framesAdded_ = 0;
  std::size_t inGroup_ = 0;
  std::vector<double> sum_;
  std::vector<std::vector<double>> columns_;
};

}  // namespace cli
