// TForm1: the Start/Stop button and the window side of each frame hand-over.
#include "camera_defaults.h"
#include "curve_view.h"
#include "ui_unitmain.h"
#include "unitlib.h"
#include "unitmain.h"

namespace {
// One limit, in milliseconds, for both the state read and the state write of the button below.
constexpr uint32_t kTimeout = camera_defaults::kCommandTimeoutMs;
}

void TForm1::btn_startClick() {
  uint8_t ucState = 0;
  int32_t iErr = ls_getstate(&ucState, kTimeout);
  if (iErr != unitmain::RET_OK) {
    To_StatusBar(QStringLiteral("GET STATE: ") + ErrorText(iErr));
    return;
  }
  // The lowest bit is the running state: a reply of 1 becomes 0 (stop), a reply of 0 becomes 1
  // (start), and the mask drops the other bits.
  ucState = (ucState ^ 1) & 1;
  iErr = ls_setstate(ucState, kTimeout);
  if (iErr == unitmain::RET_OK) {
    ui->btn_start->setText(ucState == 1 ? QStringLiteral("Stop") : QStringLiteral("Start"));
    // Only an accepted start restarts the loss count; a stop or a refused command leaves it as it
    // was.
    if (ucState == 1) FLossWatch.Restart();
  } else
    To_StatusBar(QStringLiteral("SET STATE: ") + ErrorText(iErr));
}

void TForm1::ShowFrame(const uint16_t *values, std::size_t count, uint32_t fps, uint32_t numFrames,
                       int32_t bytesAvailable, uint64_t sequence) {
  FSpectrum->PlotSpectrum(values, count);

  SetPanelText(1, QStringLiteral("FPS: %1 (%2)").arg(fps).arg(numFrames));
  SetPanelText(2, QStringLiteral("MEM: ") + FormatSize(bytesAvailable));
  // Updated before the count is read, so the panel text and its tooltip describe the same moment.
  FLossWatch.Update();
  SetPanelText(3, QStringLiteral("FRAME: %1  ").arg(sequence) + FLossWatch.Count().Text());
  FPanels[3]->setToolTip(FLossWatch.Count().ToolTip());
  if (ui->cb_mode->currentIndex() == 0) ui->btn_start->setText(QStringLiteral("Start"));
}
