#include "lost_frames.h"

#include <algorithm>

#include "stream_counts.h"

// The figure counts dropped transfers, each one frame that never reached the
// pipe; the frames that the camera could not hold meanwhile show in its own
// report.
void LostFrameCount::Restart(const ornis64_stream_stats &now) {
  FKnown = true;
  FCameraDropped = false;
  FBase = stream_counts::DroppedTransfers(now);
  FDropped = 0;
}

void LostFrameCount::RestartUnknown() {
  FKnown = false;
  FCameraDropped = false;
  FDropped = 0;
}

void LostFrameCount::Update(const ornis64_stream_stats &now) {
  if (!FKnown) return;
  // A total below the start's counts nothing, so the count stays as it was.
  FDropped = std::max(FDropped, stream_counts::CountSince(FBase, stream_counts::DroppedTransfers(now)));
}

QString LostFrameCount::Text() const {
  if (!FKnown) return QStringLiteral("LOST: unknown");
  return QStringLiteral("LOST: %1%2").arg(FDropped).arg(FCameraDropped ? QStringLiteral("+") : QString());
}

QString LostFrameCount::ToolTip() const {
  QString text = QStringLiteral(
      "FRAME: the number of the frame shown, counting from 0 the frames received since the camera was "
      "opened.\nLOST: frames dropped on the way since the acquisition started (transfers that came short, "
      "too long or failed); \"unknown\" when the library's counters could not be read.");
  if (FCameraDropped)
    text += QStringLiteral(
        "\n+: the camera also dropped frames it could not hold; how many it does not say. It keeps "
        "that report until its buffer is reset, so it may include frames of an earlier acquisition.");
  return text;
}
