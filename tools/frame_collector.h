// SPDX-License-Identifier: LGPL-2.1-or-later
// Starting the camera, reading every frame with its record and stopping the
// camera again, and telling on the way whether frames were lost or the
// camera went away.
#pragma once

#include <ornis64.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace cli {

struct CollectPlan {
  std::optional<std::size_t> frames;  // stop after this many frames ...
  std::optional<double> seconds;      // ... or after this long
  double noFrameTimeout = 5.0;        // give up after this long without a frame
};

struct CollectResult {
  std::size_t frames = 0;
  double seconds = 0;  // from the start to the last frame; with none, how long it waited
  uint64_t bytes = 0;
  uint64_t heldBytes = 0;             // still in the library's buffer after the stop
  int signal = 0;                     // SIGINT or SIGTERM ended the collection early
  bool outputsGone = false;           // every output had failed, so collecting stopped
  std::string error;                  // why the collection ended early, if it failed
  std::string loss;                   // why frames are known to be missing; empty when none are
  ornis64_stream_stats counts{};      // the stream counters of this run
  std::optional<ornis64_frame> last;  // the record of the last frame
};

// Gets each whole frame in order (little-endian 16-bit values) with its
// record; returns false when nothing can take more frames (every output
// failed).
using FrameHandler = std::function<bool(std::span<const uint8_t>, const ornis64_frame &)>;
// How far the run is (0..1) and a short text of it.
using ProgressHandler = std::function<void(double, const std::string &)>;

// Runs one acquisition on `camera`, whose settings are applied. When the
// camera goes away or its stream stalls, or no frame comes within the
// time-out, it ends early with `error` set and the frames handled so far
// stand. The camera is stopped in every case.
CollectResult CollectFrames(ornis64_camera *camera, const CollectPlan &plan, const FrameHandler &handle,
                            const ProgressHandler &progress);

}  // namespace cli
