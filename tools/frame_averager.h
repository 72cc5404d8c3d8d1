// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns the frames of a grab into the rows that are written: each frame as
// it came, or the mean of each group of consecutive frames. Only running sums
// are kept, so memory does not grow with the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cli {

class FrameAverager {
 public:
  // `pixels`: values kept of each frame; `average`: frames per mean, 1 to
  // pass every frame on as it came.
  FrameAverager(std::size_t pixels, std::size_t average);

  // One frame of little-endian 16-bit values; values beyond `pixels` are
  // dropped, missing ones count as 0. True when a row is complete; Row()
  // holds it until the next Add.
  bool Add(std::span<const uint8_t> frame);
  std::span<const double> Row() const { return row_; }

  std::size_t Rows() const { return rows_; }
  // Frames of a group that never filled; they make no row.
  std::size_t LeftOver() const { return inGroup_; }

 private:
  std::size_t pixels_;
  std::size_t average_;
  std::size_t inGroup_ = 0;
  std::size_t rows_ = 0;
  std::vector<uint64_t> sum_;
  std::vector<double> row_;
};

}  // namespace cli
