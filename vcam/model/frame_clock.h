// When the sensor finishes frames, computed from wall-clock time so that no
// thread has to run: free-running and triggered acquisition finish one frame
// per period, a one-shot acquisition finishes one frame and stops.
#pragma once

#include <chrono>
#include <cstdint>

#include "usb_types.h"

namespace vcam {

class FrameClock {
 public:
  using Duration = std::chrono::nanoseconds;

  // The first frame is finished one period after `now`.
  void start(TimePoint now, Duration period, bool one_shot);
  void stop() { running_ = false; }
  // A new period while running; a frame never waits longer than one new period.
  void set_period(TimePoint now, Duration period);
  // Frames finished since the last call (a one-shot stops after its frame).
  uint64_t take_due(TimePoint now);

  bool running() const { return running_; }
  bool one_shot() const { return one_shot_; }
  // When the next frame is finished; TimePoint::max() when none will be.
  TimePoint next_due() const { return running_ ? next_ : TimePoint::max(); }

 private:
  bool running_ = false;
  bool one_shot_ = false;
  Duration period_{1};
  TimePoint next_{};
};

}  // namespace vcam
