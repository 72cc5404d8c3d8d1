// SPDX-License-Identifier: LGPL-2.1-or-later
// Starting the camera, taking every frame out of the library's buffer and
// stopping the camera again, and telling on the way whether frames were lost
// or the camera went away.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "progress_bar.h"

namespace cli {

struct CollectPlan {
  int32_t frameBytes = 0;             // one frame: the agreed packet length
  bool oneShot = false;               // the camera needs a start per frame
  std::optional<std::size_t> frames;  // stop after this many frames ...
  std::optional<double> seconds;      // ... or after this long
  double noFrameTimeout = 5.0;        // give up after this long without a frame
  // Free running: the camera makes one frame per this many µs, so a
  // shortfall over time shows lost frames. 0 when the pace is the trigger's.
  double framePeriodUs = 0;
  // After this long without a frame the camera is asked for its state, then
  // once a second: a camera that went away ends the grab at once.
  double probeAfter = 1.0;
};

struct CollectResult {
  std::size_t frames = 0;
  double seconds = 0;  // from the start to the last frame; with none, how long it waited
  uint64_t bytes = 0;
  int32_t heldBytes = 0;     // still in the library's buffer after the stop
  int signal = 0;            // SIGINT or SIGTERM ended the collection early
  bool outputsGone = false;  // every output had failed, so collecting stopped
  std::string error;         // why the collection ended early, if it failed
  std::string loss;          // why frames are known to be missing; empty when none are
};

// Gets each whole frame in order; returns false when nothing can take more
// frames (every output failed).
using FrameHandler = std::function<bool(std::span<const uint8_t>)>;

// With the camera stopped: waits until frames finished before the stop have
// arrived, empties the camera's FIFO, then the library's, so that the next
// frame taken is one the camera makes after its next start.
void EmptyBuffers(int32_t frameBytes);

// Runs one acquisition. When the camera goes away or its stream stalls, or
// no frame comes within the time-out, it ends early with `error` set and the
// frames handled so far stand. The camera is stopped in every case.
CollectResult CollectFrames(const CollectPlan &plan, const FrameHandler &handle, ProgressBar &progress);

}  // namespace cli
