// StreamLossWatch: keeps the frame panel's loss figure up to date while the
// acquisition runs. The pipe's counters cost nothing to read and are read at
// every frame shown; the camera's own drop report is a request on the wire,
// so it is asked at most once a second, and only while frames come.
#pragma once

#include <QElapsedTimer>

#include "lost_frames.h"

class StreamLossWatch {
 public:
  // A new acquisition: the count starts from the pipe's counters now.
  void Restart();
  // A frame is shown: the counters and, when due, the camera's report.
  void Update();
  const LostFrameCount &Count() const { return FLost; }

 private:
  LostFrameCount FLost;      // frames lost since the acquisition started
  QElapsedTimer FDropCheck;  // since the camera's drop report was last asked
};
