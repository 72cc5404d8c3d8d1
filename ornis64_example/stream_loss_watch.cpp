#include "stream_loss_watch.h"

#include "result_code.h"
#include "unitlib.h"

namespace {
constexpr qint64 kDropCheckMs = 1000;
// Short, as the window waits for it; a camera that does not answer in time
// leaves the count as it was.
constexpr uint32_t kDropCheckTimeout = 250;
}  // namespace

void StreamLossWatch::Restart() {
  ornis64_stream_stats stats{};
  if (ornis64_get_pipe_stats(&stats) == unitmain::RET_OK)
    FLost.Restart(stats);
  else
    FLost.RestartUnknown();
  FDropCheck.start();
}

void StreamLossWatch::Update() {
  ornis64_stream_stats stats{};
  if (ornis64_get_pipe_stats(&stats) == unitmain::RET_OK) FLost.Update(stats);
  if (!FDropCheck.isValid() || !FDropCheck.hasExpired(kDropCheckMs)) return;
  uint8_t status = 0;
  if (ls_ep6stat(&status, kDropCheckTimeout) == unitmain::RET_OK && (status & LS_EP6_FRAMES_DROPPED) != 0)
    FLost.CameraDropped();
  FDropCheck.restart();  // after the request: a slow answer does not make the next one come sooner
}
