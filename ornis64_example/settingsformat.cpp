/*
 * Turns gain, offset and exposure values into label text or numbers to send.
 */
#include "settingsformat.h"

#include <algorithm>

#include "adc_texts.h"

float GainReadBack(uint16_t code) {
  return std::clamp(static_cast<float>(GainVoltsPerVolt(code)), 1.0f, 6.0f);
}

QString GainLabel(double voltsPerVolt) { return QString::fromStdString(adc_texts::GainText(voltsPerVolt)); }

QString OffsetLabel(float millivolts) { return QString::fromStdString(adc_texts::OffsetText(millivolts)); }

uint32_t ExposureFromText(const QString &text) {
  bool ok = false;
  // "3000000000" exceeds the signed range, so ok is false and 10000 is used.
  const int32_t value = text.trimmed().toInt(&ok, 10);
  return static_cast<uint32_t>(ok ? value : 10000);
}
