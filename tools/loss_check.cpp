// SPDX-License-Identifier: LGPL-2.1-or-later
#include "loss_check.h"

#include <algorithm>
#include <cmath>

namespace cli {
namespace {

// Each end of the span may be off by the frames the camera holds (4) and a
// wake-up; one per cent covers clocks and rounding over long runs.
constexpr double kBlurFrames = 4.0;
constexpr double kBlurShare = 0.01;
constexpr double kReadoutUsPerPixel = 0.5;

}  // namespace

void ArrivalSpan::Note(std::size_t frame, double seconds) {
  if (!any_) {
    any_ = true;
    first_ = frame;
    firstSeconds_ = seconds;
  }
  last_ = frame;
  lastSeconds_ = seconds;
}

std::size_t MissingFrames(double seconds, std::size_t arrived, double periodUs) {
  if (!(periodUs > 0) || !(seconds > 0)) return 0;
  const double made = seconds * 1e6 / periodUs;
  const double missing = made - static_cast<double>(arrived);
  if (missing <= kBlurFrames || missing <= kBlurShare * made) return 0;
  return static_cast<std::size_t>(std::llround(missing));
}

double FramePeriodUs(uint32_t exposureUs, std::size_t pixels) {
  return std::max(static_cast<double>(exposureUs), static_cast<double>(pixels) * kReadoutUsPerPixel);
}

}  // namespace cli
