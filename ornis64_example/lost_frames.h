// The frame panel's loss figure: frames dropped on the way since the
// acquisition started, never shown lower than what is known.
#pragma once

#include <QString>
#include <cstdint>

#include <ornis64.h>

class LostFrameCount {
 public:
  // A new acquisition: the pipe's counters (kept since the open) count from
  // `now` on, and the camera's own report is forgotten.
  void Restart(const ornis64_stream_stats &now);
  // The counters could not be read at the start: the count is unknown.
  void RestartUnknown();
  // Counters read later in the same acquisition. Counters that went back
  // (another open behind the window's back) leave the count as it was.
  void Update(const ornis64_stream_stats &now);
  // The camera said it dropped frames it could not hold (how many it does not say).
  void CameraDropped() { FCameraDropped = true; }

  bool Known() const { return FKnown; }
  uint64_t Dropped() const { return FDropped; }

  QString Text() const;     // "LOST: 3", "LOST: 3+", "LOST: unknown"
  QString ToolTip() const;  // what the figure counts

 private:
  bool FKnown = false;
  bool FCameraDropped = false;
  uint64_t FBase = 0;  // dropped transfers the pipe's counters held at the start
  uint64_t FDropped = 0;
};
