// TForm1: the acquisition thread's start and stop, the Start/Stop button and
// the window side of each frame hand-over.
#include <QLineSeries>
#include <algorithm>

#include "ui_unitmain.h"
#include "unitlib.h"
#include "unitmain.h"
#include "unitmain_thcamreader.h"

namespace {
constexpr qint64 kDropCheckMs = 1000;
// Short, as the window waits for it; a camera that does not answer in time
// leaves the count as it was.
constexpr uint32_t kDropCheckTimeout = 250;
}  // namespace

void TForm1::StartCamThread(uint32_t aBufSize) {
  if (FCamThread) return;  // a running thread keeps its frame size
  FCamThread = std::make_unique<TThCamReader>();
  FCamThread->SetBufSize(aBufSize);
  // The thread waits in each hand-over until this window has shown the frame.
  connect(FCamThread.get(), &TThCamReader::FrameReady, this, &TForm1::ShowFrame,
          Qt::BlockingQueuedConnection);
  FCamThread->start();
  RestartLossCount();
}

void TForm1::StopCamThread() {
  if (!FCamThread) return;
  const DeviceWork work(FBusChanges);
  FCamThread->Stop();  // runs the hand-overs to this thread while it waits
  FCamThread.reset();
  if (FMean) {
    FMean.reset();  // its frames would come from another stream
    To_StatusBar(QStringLiteral("DARK OR REFERENCE NOT TAKEN: THE CAMERA WAS CLOSED"));
  }
  SetPanelText(3, QString());  // no stream, no frame number
}

void TForm1::btn_startClick() {
  uint8_t ucState = 0;
  int32_t iErr = ls_getstate(&ucState, 1000);
  if (iErr != unitmain::RET_OK) {
    To_StatusBar(QStringLiteral("GET STATE: ") + ErrorText(iErr));
    return;
  }
  ucState = (ucState ^ 1) & 1;
  iErr = ls_setstate(ucState, 1000);
  if (iErr == unitmain::RET_OK) {
    ui->btn_start->setText(ucState == 1 ? QStringLiteral("Stop") : QStringLiteral("Start"));
    if (ucState == 1) RestartLossCount();
  } else
    To_StatusBar(QStringLiteral("SET STATE: ") + ErrorText(iErr));
}

void TForm1::ShowFrame(const uint16_t *values, std::size_t count, uint32_t fps, uint32_t numFrames,
                       int32_t bytesAvailable, uint64_t sequence) {
  PlotSpectrum(values, count);

  SetPanelText(1, QStringLiteral("FPS: %1 (%2)").arg(fps).arg(numFrames));
  SetPanelText(2, QStringLiteral("MEM: ") + FormatSize(bytesAvailable));
  UpdateLossCount();
  SetPanelText(3, QStringLiteral("FRAME: %1  ").arg(sequence) + FLost.Text());
  FPanels[3]->setToolTip(FLost.ToolTip());
  if (ui->cb_mode->currentIndex() == 0) ui->btn_start->setText(QStringLiteral("Start"));
}

void TForm1::RestartLossCount() {
  ornis64_stream_stats stats{};
  if (ornis64_get_pipe_stats(&stats) == unitmain::RET_OK)
    FLost.Restart(stats);
  else
    FLost.RestartUnknown();
  FDropCheck.start();
}

// The pipe's counters cost nothing to read; the camera's own drop report is
// a request on the wire, so it is asked at most once a second, and only
// while frames come.
void TForm1::UpdateLossCount() {
  ornis64_stream_stats stats{};
  if (ornis64_get_pipe_stats(&stats) == unitmain::RET_OK) FLost.Update(stats);
  if (!FDropCheck.isValid() || !FDropCheck.hasExpired(kDropCheckMs)) return;
  uint8_t status = 0;
  if (ls_ep6stat(&status, kDropCheckTimeout) == unitmain::RET_OK && (status & LS_EP6_FRAMES_DROPPED) != 0)
    FLost.CameraDropped();
  FDropCheck.restart();  // after the request: a slow answer does not make the next one come sooner
}
