// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frame_collector.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli_errors.h"
#include "interrupt_guard.h"
#include "stream_counts.h"
#include "stream_loss.h"

namespace cli {
namespace {

// The library hands over host-order pixels; the outputs take little-endian.
static_assert(std::endian::native == std::endian::little, "frames are passed on as the library gives them");

using Clock = std::chrono::steady_clock;

constexpr int32_t kNoDevice = -4;      // LIBUSB_ERROR_NO_DEVICE
constexpr int32_t kPipe = -9;          // LIBUSB_ERROR_PIPE: the endpoint halted
constexpr int32_t kTimeout = -7;       // LIBUSB_ERROR_TIMEOUT
constexpr int32_t kReadSliceMs = 100;  // between looks at signals and the clock

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Disconnected(std::size_t frames) {
  return "camera disconnected after " + std::to_string(frames) + " frames";
}

// A failed call during the run: a camera that is gone or a halted stream
// says so plainly.
void CheckRun(int32_t result, const char *operation, std::size_t frames) {
  if (result == kNoDevice) throw Failure(Disconnected(frames));
  if (result == kPipe)
    throw Failure("camera stream stalled after " + std::to_string(frames) +
                  " frames: its endpoint halted and no frame arrives");
  Check(result, operation);
}

ornis64_stream_stats Counts(ornis64_camera *camera, std::size_t frames) {
  ornis64_stream_stats stats{};
  CheckRun(ornis64_get_stream_stats(camera, &stats), "GET STREAM STATS", frames);
  return stats;
}

// Keeps the camera acquiring while it lives; stops it at the end even when a
// failure leaves early.
class RunningCamera {
 public:
  explicit RunningCamera(ornis64_camera *camera) : camera_(camera) {}
  ~RunningCamera() {
    if (running_) ornis64_stop(camera_);
  }
  RunningCamera(const RunningCamera &) = delete;
  RunningCamera &operator=(const RunningCamera &) = delete;

  void Start() {
    running_ = true;
    CheckRun(ornis64_start(camera_), "START", 0);
  }
  void Stop(std::size_t frames) {
    running_ = false;
    CheckRun(ornis64_stop(camera_), "STOP", frames);
  }

 private:
  ornis64_camera *camera_;
  bool running_ = false;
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

// Bytes of the frames the library still holds after the stop; read and
// dropped, they are not the grab's.
uint64_t DrainHeld(ornis64_camera *camera, std::vector<uint16_t> &scratch) {
  uint64_t bytes = 0;
  ornis64_frame record{};
  while (ornis64_read_frame(camera, scratch.data(), scratch.size(), &record, 0) == 0)
    bytes += uint64_t{record.pixels} * 2;
  return bytes;
}

}  // namespace

CollectResult CollectFrames(ornis64_camera *camera, const CollectPlan &plan, const FrameHandler &handle,
                            const ProgressHandler &progress) {
  ornis64_info info{};
  Check(ornis64_get_info(camera, &info), "GET INFO");
  std::vector<uint16_t> frame(static_cast<std::size_t>(info.pixel_count > 0 ? info.pixel_count : 1));
  CollectResult result;
  LossMarks marks;
  const auto start = Clock::now();
  auto lastFrame = start;
  RunningCamera running(camera);
  std::optional<ornis64_stream_stats> before;
  auto done = [&] {
    if (plan.frames) return result.frames >= *plan.frames;
    return SecondsSince(start) >= *plan.seconds;
  };

  try {
    running.Start();
    // After the start, whose discarded old frames are no loss of this run.
    before = Counts(camera, 0);
    while (!done()) {
      if (InterruptGuard::Interrupted()) {
        result.signal = InterruptGuard::Signal();
        break;
      }
      ornis64_frame record{};
      const int32_t got = ornis64_read_frame(camera, frame.data(), frame.size(), &record, kReadSliceMs);
      if (got == 0) {
        ++result.frames;
        result.bytes += uint64_t{record.pixels} * 2;
        lastFrame = Clock::now();
        result.seconds = SecondsSince(start);
        marks.Note(result.frames, record.flags);
        result.last = record;
        const auto *bytes = reinterpret_cast<const uint8_t *>(frame.data());
        const std::size_t values = std::min<std::size_t>(record.pixels, frame.size());
        if (!handle(std::span<const uint8_t>(bytes, values * 2), record)) {
          result.outputsGone = true;
          break;
        }
      } else if (got == kTimeout) {
        if (SecondsSince(lastFrame) > plan.noFrameTimeout) {
          char message[96];
          std::snprintf(message, sizeof message, "no frame came within %.1f s (after %zu frames)",
                        plan.noFrameTimeout, result.frames);
          throw Failure(message);
        }
      } else {
        CheckRun(got, "READ FRAME", result.frames);
      }
      const double fraction = plan.frames ? static_cast<double>(result.frames) / *plan.frames
                                          : SecondsSince(start) / *plan.seconds;
      progress(fraction, ProgressText(plan, result.frames, SecondsSince(start)));
    }
    // Reading the counters asks the camera for its drop report at once.
    const ornis64_stream_stats after = Counts(camera, result.frames);
    running.Stop(result.frames);
    result.counts = stream_counts::CountsSince(*before, after);
    result.loss = LossReport(marks, result.counts);
  } catch (const Failure &failure) {
    result.error = failure.what();
    ornis64_stream_stats after{};
    if (before && ornis64_get_stream_stats(camera, &after) == 0)
      result.counts = stream_counts::CountsSince(*before, after);
  }
  if (result.frames == 0) result.seconds = SecondsSince(start);  // how long it waited for one
  result.heldBytes = DrainHeld(camera, frame);
  return result;
}

}  // namespace cli
