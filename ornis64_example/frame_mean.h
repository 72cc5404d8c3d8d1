// The mean of a number of frames, pixel by pixel, for a dark or a reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class FrameMean {
 public:
  FrameMean(int frames, std::size_t pixels) : FWanted(frames), FSum(pixels, 0.0) {}

  // A frame of another length than the first is not added (false).
  bool Add(std::span<const uint16_t> frame) {
    if (frame.size() != FSum.size() || Done()) return false;
    for (std::size_t i = 0; i < frame.size(); ++i) FSum[i] += frame[i];
    ++FCount;
    return true;
  }
  bool Done() const { return FCount >= FWanted; }
  int Count() const { return FCount; }
  int Wanted() const { return FWanted; }
  std::vector<double> Mean() const {
    std::vector<double> mean(FSum);
    if (FCount > 0)
      for (double &v : mean) v /= FCount;
    return mean;
  }

 private:
  int FWanted;
  int FCount = 0;
  std::vector<double> FSum;
};
