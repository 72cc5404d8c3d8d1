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
#include "loss_check.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kNoDevice = -4;  // LIBUSB_ERROR_NO_DEVICE
constexpr double kProbeInterval = 1.0;
// Bits of the camera's endpoint status (ls_ep6stat).
constexpr uint8_t kEndpointFull = 0x02;
constexpr uint8_t kEndpointDropped = 0x04;
// Any of these four bits, like the full bit, makes SilenceProbe take the camera as holding frames.
constexpr uint8_t kEndpointHeldMask = 0xF0;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Disconnected(std::size_t frames) {
  return "camera disconnected after " + std::to_string(frames) + " frames";
}

// A failed command during the run: a camera that is gone says so plainly.
void CheckCommand(int32_t result, const char *operation, std::size_t frames) {
  if (result == kNoDevice) throw Failure(Disconnected(frames));
  Check(result, operation);
}

// Keeps the camera acquiring while it lives; stops it at the end even when a
// failure leaves early.
class RunningCamera {
 public:
  // The counter is held by reference, so that a message gives the count at the moment of the
  // failure; it has to outlive this object.
  explicit RunningCamera(const std::size_t &frames) : frames_(frames) {}
  ~RunningCamera() {
    // The result is dropped, since an exception must not leave a destructor.
    if (running_) ls_setstate(0, kTimeoutMs);
  }
  RunningCamera(const RunningCamera &) = delete;
  RunningCamera &operator=(const RunningCamera &) = delete;

  void Start() {
    // Set before the command, so that a start that reports an error is still followed by a stop.
    running_ = true;
    CheckCommand(ls_setstate(1, kTimeoutMs), "SET STATE", frames_);
  }
  void Stop() {
    // Cleared first, so that the destructor does not send a second stop if this one throws.
    running_ = false;
    CheckCommand(ls_setstate(0, kTimeoutMs), "SET STATE", frames_);
  }

 private:
  const std::size_t &frames_;
  bool running_ = false;
};

// Asks a silent camera how it is. Gone: the grab ends at once. Holding
// frames at two probes in a row while none arrives: its stream is stalled.
class SilenceProbe {
 public:
  explicit SilenceProbe(double firstAfter) : firstAfter_(firstAfter), next_(firstAfter) {}

  void FrameArrived() {
    next_ = firstAfter_;
    heldBefore_ = false;
  }

  // Sends nothing until the silence reaches next_, then plans the next probe one second later.
  // With firstAfter_ at 2, a call at 2.1 s of silence probes and the next probe comes no earlier
  // than 3.1 s. A frame in between resets both the schedule and the held mark.
  void Check(double silentSeconds, std::size_t frames) {
    if (silentSeconds < next_) return;
    next_ = silentSeconds + kProbeInterval;
    uint8_t state = 0;
    CheckCommand(ls_getstate(&state, kTimeoutMs), "GET STATE", frames);
    uint8_t endpoint = 0;
    const int32_t result = ls_ep6stat(&endpoint, kTimeoutMs);
    if (result == kNoDevice) throw Failure(Disconnected(frames));
    // A status query that fails while the camera is still there counts as not held, so it breaks
    // the row of two probes that a stall needs.
    const bool held = result == 0 && (endpoint & (kEndpointHeldMask | kEndpointFull)) != 0;
    if (held && heldBefore_)
      throw Failure("camera stream stalled after " + std::to_string(frames) +
                    " frames: the camera holds frames that do not arrive");
    heldBefore_ = held;
  }

 private:
  double firstAfter_;
  double next_;
  bool heldBefore_ = false;
};

std::string ProgressText(const CollectPlan &plan, std::size_t frames, double elapsed) {
  char text[64];
  // A plan has to give frames or seconds: seconds are read only when frames are unset, here as in
  // CollectFrames, and frames win if both are set.
  if (plan.frames)
    std::snprintf(text, sizeof text, "%zu/%zu frames", frames, *plan.frames);
  else
    std::snprintf(text, sizeof text, "%.1f/%.1f s, %zu frames", elapsed, *plan.seconds, frames);
  return text;
}

// What the camera and the arrival times say about lost frames, after the stop.
std::string LossReport(const CollectPlan &plan, const ArrivalSpan &arrivals) {
  // The camera's own drop flag comes before the estimate from arrival times; if the query fails,
  // the estimate is still tried.
  uint8_t endpoint = 0;
  if (ls_ep6stat(&endpoint, kTimeoutMs) == 0 && (endpoint & kEndpointDropped) != 0)
    return "the camera dropped frames that its buffer could not hold";
  if (plan.framePeriodUs > 0 && arrivals.Known()) {
    const std::size_t missing = MissingFrames(arrivals.Seconds(), arrivals.Frames(), plan.framePeriodUs);
    if (missing > 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "about %zu frames are missing: %zu came in %.2f s, where the camera makes "
                    "one every %.0f µs",
                    missing, arrivals.Frames() + 1, arrivals.Seconds(), plan.framePeriodUs);
      return text;
    }
  }
  return {};
}

}  // namespace

void EmptyBuffers(int32_t frameBytes) {
  constexpr double kQuiet = 0.05;  // a frame on the wire takes well under this
  constexpr double kLongest = 2.0;
  // A frame size of 0 or less falls back to 4096 bytes, so the reads below have a buffer to fill.
  std::vector<uint8_t> scratch(static_cast<std::size_t>(frameBytes > 0 ? frameBytes : 4096));
  const auto begin = Clock::now();
  auto lastData = begin;
  // Ends after 0.05 s without data, or after 2 s in all, so that a camera that keeps sending
  // cannot hold this loop. The FIFO is reset only then, and the last loop discards what can still
  // be read afterwards.
  while (SecondsSince(lastData) < kQuiet && SecondsSince(begin) < kLongest) {
    if (ls_getpipe(scratch.data(), static_cast<int32_t>(scratch.size())) > 0)
      lastData = Clock::now();
    else
      ls_waitforpipe(10);
  }
  Check(ls_resetfifo(kTimeoutMs), "RESET FIFO");
  while (ls_getpipe(scratch.data(), static_cast<int32_t>(scratch.size())) > 0) {
  }
}

// Runs until the planned frames or seconds are reached, a signal arrives or `handle` returns
// false. Each turn either adds bytes to the current frame, passing it on once full, or, when
// nothing came, checks the length of the silence and waits. A Failure, also one thrown by
// `handle`, ends up in result.error instead of leaving the function, so the caller still gets the
// counts reached so far.
CollectResult CollectFrames(const CollectPlan &plan, const FrameHandler &handle, ProgressBar &progress) {
  std::vector<uint8_t> frame(static_cast<std::size_t>(plan.frameBytes));
  CollectResult result;
  ArrivalSpan arrivals;
  SilenceProbe probe(plan.probeAfter);
  std::size_t filled = 0;  // bytes of the frame being assembled
  const auto start = Clock::now();
  auto lastFrame = start;
  // Declared after `result`, whose counter it refers to, and outside the try block: after a caught
  // Failure its destructor sends the stop if Stop was not reached.
  RunningCamera camera(result.frames);
  auto done = [&] {
    if (plan.frames) return result.frames >= *plan.frames;
    return SecondsSince(start) >= *plan.seconds;
  };

  try {
    camera.Start();
    while (!done()) {
      if (InterruptGuard::Interrupted()) {
        result.signal = InterruptGuard::Signal();
        break;
      }
      // Asks for no more than the current frame lacks, so two frames never mix. With 4096-byte
      // frames and 1000 bytes in hand, the read starts at offset 1000 and takes at most 3096.
      const int32_t got = ls_getpipe(frame.data() + filled, static_cast<int32_t>(frame.size() - filled));
      if (got > 0) {
        filled += static_cast<std::size_t>(got);
        result.bytes += static_cast<uint64_t>(got);
        if (filled < frame.size()) continue;
        filled = 0;
        ++result.frames;
        // Only a complete frame restarts the silence clock; the bytes of a partial one do not.
        lastFrame = Clock::now();
        result.seconds = SecondsSince(start);
        probe.FrameArrived();
        // An arrival is noted only if less than one more frame is waiting. With a backlog, the
        // time would tell when the frame was read, not when it came.
        if (ls_getpipe(nullptr, 0) < plan.frameBytes) arrivals.Note(result.frames, result.seconds);
        if (!handle(frame)) {
          result.outputsGone = true;
          break;
        }
        // A one-shot run needs a new start for each frame; the test of done() avoids starting one
        // that nobody would collect.
        if (plan.oneShot && !done()) camera.Start();
      } else {
        const double silent = SecondsSince(lastFrame);
        if (silent > plan.noFrameTimeout) {
          char message[96];
          std::snprintf(message, sizeof message, "no frame came within %.1f s (after %zu frames)",
                        plan.noFrameTimeout, result.frames);
          throw Failure(message);
        }
        probe.Check(silent, result.frames);
        ls_waitforpipe(100);
      }
      const double fraction = plan.frames ? static_cast<double>(result.frames) / *plan.frames
                                          : SecondsSince(start) / *plan.seconds;
      progress.Update(fraction, ProgressText(plan, result.frames, SecondsSince(start)));
    }
    // The loss is judged only after a stop that succeeded; a Failure on the way skips the report.
    camera.Stop();
    result.loss = LossReport(plan, arrivals);
  } catch (const Failure &failure) {
    result.error = failure.what();
  }
  progress.Clear();
  if (result.frames == 0) result.seconds = SecondsSince(start);  // how long it waited for one
  result.heldBytes = ls_getpipe(nullptr, 0);
  return result;
}

}  // namespace cli
