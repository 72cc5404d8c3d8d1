// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_values.h"

#include <ornis64.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace cli {
namespace {

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = 1024000;  // 1000 K, as the window program counts
constexpr int64_t kGiga = 1024000000;
constexpr uint16_t kFullScale4V = 0x0080;

template <typename... Values>
std::string Format(const char *format, Values... values) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

constexpr std::array<std::string_view, 3> kModeNames = {"oneshot", "trigger", "free"};

}  // namespace

std::string VersionText(uint16_t version) {
  return Format("%02X.%02X", version >> 8, version & 0xFF);
}

std::string SensorText(uint16_t sensorType) {
  return Format("0x%04X", sensorType) + " (" + ls_getsensorname(sensorType) + ")";
}

std::string FormatSize(int64_t size) {
  const double value = static_cast<double>(size);
  if (size > kGiga) return Format("%.2f GB", value / kGiga);
  if (size > kMega) return Format("%.2f MB", value / kMega);
  if (size > kKilo) return Format("%.2f KB", value / kKilo);
  return std::to_string(size) + " Bytes";
}

std::string GainLabel(uint16_t code) { return Format("%.4f V/V", GainVoltsPerVolt(code)); }

std::string OffsetLabel(int steps) {
  return Format("%.1f mV", static_cast<double>(OffsetMillivolts(steps)));
}

std::optional<uint8_t> ParseMode(std::string_view text) {
  for (std::size_t i = 0; i < kModeNames.size(); ++i)
    if (text == kModeNames[i] || text == std::to_string(i)) return static_cast<uint8_t>(i);
  return std::nullopt;
}

std::string_view ModeName(uint8_t mode) {
  return mode < kModeNames.size() ? kModeNames[mode] : std::string_view("unknown");
}

std::optional<uint16_t> ParseFullScale(std::string_view text) {
  if (text == "2" || text == "2V" || text == "2v") return uint16_t{0};
  if (text == "4" || text == "4V" || text == "4v") return kFullScale4V;
  return std::nullopt;
}

std::string FullScaleLabel(uint16_t configWord) {
  return (configWord & kFullScale4V) != 0 ? "4 V" : "2 V";
}

}  // namespace cli
