#include "settingsformat.h"

#include <algorithm>

#include "unitmain.h"

float GainReadBack(uint16_t code) {
  return std::clamp(static_cast<float>(GainVoltsPerVolt(code)), 1.0f, 6.0f);
}

QString GainLabel(double voltsPerVolt) { return QString::asprintf("%.4f V/V", voltsPerVolt); }

QString OffsetLabel(float millivolts) {
  return QString::asprintf("%.1f mV", static_cast<double>(millivolts));
}

uint32_t ExposureFromText(const QString &text) {
  bool ok = false;
  const int32_t value = text.trimmed().toInt(&ok, 10);
  return static_cast<uint32_t>(ok ? value : 10000);
}

QString FormatByteCount(int32_t size) {
  using namespace unitmain;
  const double value = size;
  if (size > _1G) return QString::asprintf("%.2f GB", value / _1G);
  if (size > _1M) return QString::asprintf("%.2f MB", value / _1M);
  if (size > _1K) return QString::asprintf("%.2f KB", value / _1K);
  return QStringLiteral("%1 Bytes").arg(size);
}
