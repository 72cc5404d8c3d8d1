// TForm1: the acquisition thread's start and stop, the Start/Stop button and
// the window side of each frame hand-over.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineSeries>
#include <algorithm>

#include "ui_unitmain.h"
#include "unitlib.h"
#include "unitmain.h"
#include "unitmain_thcamreader.h"

void TForm1::StartCamThread(uint32_t aBufSize) {
  if (CamThread) return;  // a running thread keeps its frame size
  CamThread = std::make_unique<TThCamReader>(*this);
  CamThread->SetBufSize(aBufSize);
  CamThread->start();
}

void TForm1::StopCamThread() {
  if (!CamThread) return;
  const DeviceWork work(*this);
  CamThread->requestInterruption();
  // The thread may be blocked in a hand-over to this thread: keep running
  // those while waiting, or neither side would ever go on.
  while (!CamThread->wait(QDeadlineTimer(10)))
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  CamThread.reset();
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
  if (iErr == unitmain::RET_OK)
    ui->btn_start->setText(ucState == 1 ? QStringLiteral("Stop") : QStringLiteral("Start"));
  else
    To_StatusBar(QStringLiteral("SET STATE: ") + ErrorText(iErr));
}

void TForm1::ShowFrame(const uint16_t *values, std::size_t count, uint32_t fps, uint32_t numFrames,
                       int32_t bytesAvailable, uint64_t sequence) {
  const std::size_t shown = std::min(count, static_cast<std::size_t>(FPoints.size()));
  for (std::size_t i = 0; i < shown; ++i) FPoints[static_cast<qsizetype>(i)].setY(values[i]);
  // One replace per frame: the chart redraws once, not once per point.
  Chart1LineSeries1->replace(FPoints);

  SetPanelText(1, QStringLiteral("FPS: %1 (%2)").arg(fps).arg(numFrames));
  SetPanelText(2, QStringLiteral("MEM: ") + FormatSize(bytesAvailable));
  // The library's single-camera pipe drops incomplete transfers without a
  // word, so the window cannot count what was lost: it says so.
  SetPanelText(3, QStringLiteral("FRAME: %1  LOST: unknown").arg(sequence));
  if (ui->cb_mode->currentIndex() == 0) ui->btn_start->setText(QStringLiteral("Start"));
}
