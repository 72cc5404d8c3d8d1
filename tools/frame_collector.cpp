// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frame_collector.h"

#include <ornis64.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "camera_session.h"
#include "cli_errors.h"
#include "interrupt_guard.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the camera acquiring while it lives; stops it at the end even when a
// failure leaves early.
class RunningCamera {
 public:
  RunningCamera() { Start(); }
  ~RunningCamera() {
    if (running_) ls_setstate(0, kTimeoutMs);
  }
  RunningCamera(const RunningCamera &) = delete;
  RunningCamera &operator=(const RunningCamera &) = delete;

  void Start() {
    Check(ls_setstate(1, kTimeoutMs), "SET STATE");
    running_ = true;
  }
  void Stop() {
    running_ = false;
    Check(ls_setstate(0, kTimeoutMs), "SET STATE");
  }

 private:
  bool running_ = false;
};

// Frames from before this grab (the camera may have been running) are not
// part of it.
void DropOldFrames(std::vector<uint8_t> &buffer) {
  while (ls_getpipe(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
  }
}

std::string ProgressText(const CollectPlan &plan, std::size_t frames, double elapsed) {
  char text[64];
  if (plan.frames)
    std::snprintf(text, sizeof text, "%zu/%zu frames", frames, *plan.frames);
  else
    std::snprintf(text, sizeof text, "%.1f/%.1f s, %zu frames", elapsed, *plan.seconds, frames);
  return text;
}

}  // namespace

CollectResult CollectFrames(const CollectPlan &plan, FrameStore &store, ProgressBar &progress) {
  std::vector<uint8_t> frame(static_cast<std::size_t>(plan.frameBytes));
  Check(ls_setstate(0, kTimeoutMs), "SET STATE");
  DropOldFrames(frame);

  InterruptGuard interrupt;
  CollectResult result;
  std::size_t filled = 0;  // bytes of the frame being assembled
  const auto start = Clock::now();
  auto lastFrame = start;
  RunningCamera camera;
  auto done = [&] {
    if (plan.frames) return result.frames >= *plan.frames;
    return SecondsSince(start) >= *plan.seconds;
  };

  try {
    while (!done()) {
      if (InterruptGuard::Interrupted()) {
        result.interrupted = true;
        break;
      }
      const int32_t got =
          ls_getpipe(frame.data() + filled, static_cast<int32_t>(frame.size() - filled));
      if (got > 0) {
        filled += static_cast<std::size_t>(got);
        result.bytes += static_cast<uint64_t>(got);
        if (filled < frame.size()) continue;
        filled = 0;
        store.Add(frame);
        ++result.frames;
        lastFrame = Clock::now();
        result.seconds = SecondsSince(start);
        if (plan.oneShot && !done()) camera.Start();
      } else {
        if (SecondsSince(lastFrame) > plan.noFrameTimeout) {
          char message[96];
          std::snprintf(message, sizeof message, "no frame came within %.1f s (after %zu frames)",
                        plan.noFrameTimeout, result.frames);
          throw Failure(message);
        }
        ls_waitforpipe(100);
      }
      const double fraction = plan.frames ? static_cast<double>(result.frames) / *plan.frames
                                          : SecondsSince(start) / *plan.seconds;
      progress.Update(fraction, ProgressText(plan, result.frames, SecondsSince(start)));
    }
    camera.Stop();
  } catch (const Failure &failure) {
    result.error = failure.what();
  }
  progress.Clear();
  store.Finish();
  result.heldBytes = ls_getpipe(nullptr, 0);
  return result;
}

}  // namespace cli
