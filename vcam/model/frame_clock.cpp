/*
 * Keeps just the due time of the next frame and derives from it, when asked, how many frames have
 * finished.
 */
#include "frame_clock.h"

#include <algorithm>

namespace vcam {

void FrameClock::start(TimePoint now, Duration period, bool one_shot) {
  // At least 1 ns, because take_due() divides by the period.
  period_ = std::max(period, Duration(1));
  next_ = now + period_;
  one_shot_ = one_shot;
  running_ = true;
}

void FrameClock::set_period(TimePoint now, Duration period) {
  period_ = std::max(period, Duration(1));
  if (running_) next_ = std::min(next_, now + period_);
}

uint64_t FrameClock::take_due(TimePoint now) {
  if (!running_ || now < next_) return 0;
  if (one_shot_) {
    running_ = false;
    return 1;
  }
  // With a 10 ms period, a frame due at 10 ms and a call at 35 ms, 25 / 10 + 1 gives 3 frames and
  // the next is due at 40 ms, so late calls cause no drift.
  auto n = static_cast<uint64_t>((now - next_) / period_) + 1;
  next_ += period_ * static_cast<int64_t>(n);
  return n;
}

}  // namespace vcam
