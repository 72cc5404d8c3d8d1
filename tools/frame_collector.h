// SPDX-License-Identifier: LGPL-2.1-or-later
// Starting the camera, taking every frame out of the library's buffer and
// stopping the camera again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame_store.h"
#include "progress_bar.h"

namespace cli {

struct CollectPlan {
  int32_t frameBytes = 0;             // one frame: the agreed packet length
  bool oneShot = false;               // the camera needs a start per frame
  std::optional<std::size_t> frames;  // stop after this many frames ...
  std::optional<double> seconds;      // ... or after this long
  double noFrameTimeout = 5.0;        // give up after this long without a frame
};

struct CollectResult {
  std::size_t frames = 0;
  double seconds = 0;  // from the start to the last frame
  uint64_t bytes = 0;
  int32_t heldBytes = 0;  // still in the library's buffer after the stop
  bool interrupted = false;
  std::string error;  // why the collection ended early, if it failed
};

// Runs one acquisition into `store`. When a state command fails during the
// run (the camera was unplugged, say) or no frame comes within the time-out,
// it ends early with `error` set and keeps what came. Throws Failure when the
// camera cannot be stopped before the start. The camera is stopped in every
// case.
CollectResult CollectFrames(const CollectPlan &plan, FrameStore &store, ProgressBar &progress);

}  // namespace cli
