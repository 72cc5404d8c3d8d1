// TForm1: the camera controls of the Camera page. Each user action sends one
// command; ReadSettings fills the controls from the camera and sends nothing.
#include <QSignalBlocker>

#include "camera_defaults.h"
#include "settingsformat.h"
#include "curve_view.h"
#include "ui_unitmain.h"
#include "unitlib.h"
#include "unitmain.h"

namespace {
constexpr uint32_t kTimeout = camera_defaults::kCommandTimeoutMs;
}

void TForm1::btn_exptimeClick() {
  const uint32_t dwExpTime = ExposureFromText(ui->ed_exptime->text());
  ui->ed_exptime->setText(QString::number(dwExpTime));  // the field shows what is sent
  const int32_t iErr = ls_setinttime(dwExpTime, kTimeout);
  To_StatusBar(QStringLiteral("SET INT TIME: ") + ErrorText(iErr));
  const spectra::FrameSettings &now = FSpectrum->Settings();
  if (iErr == unitmain::RET_OK) FSpectrum->SettingsChanged({dwExpTime, now.gain, now.offset});
}

void TForm1::cb_modeChange() {
  const int index = ui->cb_mode->currentIndex();
  const int32_t iErr = ls_setmode(static_cast<uint8_t>(index), kTimeout);
  if (iErr == unitmain::RET_OK && index == 0) ui->btn_start->setText(QStringLiteral("Start"));
  To_StatusBar(QStringLiteral("SET MODE: ") + ErrorText(iErr));
}

void TForm1::tb_gainChange() {
  const auto code = static_cast<uint16_t>(ui->tb_gain->value());
  const int32_t iErr = ls_setadcpga1(code, kTimeout);
  ui->lb_gain->setText(GainLabel(GainVoltsPerVolt(code)));
  To_StatusBar(QStringLiteral("SET GAIN: ") + ErrorText(iErr));
  const spectra::FrameSettings &now = FSpectrum->Settings();
  if (iErr == unitmain::RET_OK) FSpectrum->SettingsChanged({now.exposure_us, code, now.offset});
}

void TForm1::tb_offsetChange() {
  const int steps = ui->tb_offset->value();
  const float fNewValue = OffsetMillivolts(steps);
  const uint16_t word = OffsetWord(steps);
  const int32_t iErr = ls_setadcoffset1(word, kTimeout);
  ui->lb_offset->setText(OffsetLabel(fNewValue));
  To_StatusBar(QStringLiteral("SET OFFSET: ") + ErrorText(iErr));
  const spectra::FrameSettings &now = FSpectrum->Settings();
  if (iErr == unitmain::RET_OK) FSpectrum->SettingsChanged({now.exposure_us, now.gain, word});
}

void TForm1::cb_fullscaleChange() {
  const auto wValue = static_cast<uint16_t>(ui->cb_fullscale->currentIndex() << 7);
  const int32_t iErr = ls_setadcconfig(wValue, kTimeout);
  To_StatusBar(QStringLiteral("SET FULL SCALE: ") + ErrorText(iErr));
}

void TForm1::btn_savesettingsClick() {
  const int32_t iErr = ls_savesettings(kTimeout);
  To_StatusBar(QStringLiteral("SAVE SETTINGS: ") + ErrorText(iErr));
}

// Each control is set with its change signal blocked, so that reading a
// value never sends it back; a getter that fails leaves its control as it was.
void TForm1::ReadSettings() {
  uint16_t wValue = 0;
  uint32_t dwValue = 0;
  uint8_t ucValue = 0;
  // What a dark or reference is stored under: the camera's values as read.
  spectra::FrameSettings settings = FSpectrum->Settings();

  if (ls_getadcconfig(&wValue, kTimeout) == unitmain::RET_OK) {
    const QSignalBlocker blocker(ui->cb_fullscale);
    ui->cb_fullscale->setCurrentIndex((wValue >> 7) & 1);
  }
  if (ls_getadcpga1(&wValue, kTimeout) == unitmain::RET_OK) {
    const QSignalBlocker blocker(ui->tb_gain);
    ui->tb_gain->setValue(wValue);  // the slider holds it within 0..63
    settings.gain = wValue;
    ui->lb_gain->setText(GainLabel(GainReadBack(wValue)));
  }
  if (ls_getadcoffset1(&wValue, kTimeout) == unitmain::RET_OK) {
    const QSignalBlocker blocker(ui->tb_offset);
    const int iValue = OffsetSteps(wValue);
    settings.offset = wValue & 0x1FF;
    ui->tb_offset->setValue(iValue);
    ui->lb_offset->setText(OffsetLabel(OffsetMillivolts(iValue)));
  }
  if (ls_getinttime(&dwValue, kTimeout) == unitmain::RET_OK) {
    ui->ed_exptime->setText(QString::number(dwValue));
    settings.exposure_us = dwValue;
  }
  if (ls_getstate(&ucValue, kTimeout) == unitmain::RET_OK)
    ui->btn_start->setText(ucValue == 0 ? QStringLiteral("Start") : QStringLiteral("Stop"));
  if (ls_getmode(&ucValue, kTimeout) == unitmain::RET_OK) {
    const QSignalBlocker blocker(ui->cb_mode);
    const int item = ucValue & 3;
    if (item < ui->cb_mode->count()) ui->cb_mode->setCurrentIndex(item);
  }
  FSpectrum->SetFrameSettings(settings);  // the open loads the files for them
}
