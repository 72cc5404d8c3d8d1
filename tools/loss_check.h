// SPDX-License-Identifier: LGPL-2.1-or-later
// Telling from the outside that frames went missing: a free-running camera
// makes one frame per period, so the frames that arrived over a stretch of
// time must match the stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// The frames of a grab that were taken while the tool kept up with the
// library (nothing else was waiting), so their times are arrival times and
// not the moments a busy tool got round to them.
class ArrivalSpan {
 public:
  void Note(std::size_t frame, double seconds);
  bool Known() const { return last_ > first_; }
  std::size_t Frames() const { return last_ - first_; }  // periods between first and last
  double Seconds() const { return lastSeconds_ - firstSeconds_; }

 private:
  bool any_ = false;
  std::size_t first_ = 0;
  std::size_t last_ = 0;
  double firstSeconds_ = 0;
  double lastSeconds_ = 0;
};

// Frames the camera made in `seconds` at one per `periodUs` but that did not
// arrive; 0 while the shortfall is within what the arrival times can blur
// (the camera's own buffer of a few frames, the scheduler).
std::size_t MissingFrames(double seconds, std::size_t arrived, double periodUs);

// The shortest frame period of a free-running camera: the exposure, but at
// least the time the sensor's pixels take to read out at 2 Mpixel/s.
double FramePeriodUs(uint32_t exposureUs, std::size_t pixels);

}  // namespace cli
