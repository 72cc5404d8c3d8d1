// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_values.h"

#include <array>
#include <limits>

#include "adc_texts.h"
#include "arguments.h"

namespace cli {
namespace {

// Bit 7 of the configuration word: set for the 4 V range, clear for 2 V.
constexpr uint16_t kFullScale4V = 0x0080;

// The position of a name is its mode number, which ParseMode and ModeName both rely on; reordering
// would change the modes.
constexpr std::array<std::string_view, 3> kModeNames = {"oneshot", "trigger", "free"};

}  // namespace

std::string GainLabel(uint16_t code) { return adc_texts::GainText(GainVoltsPerVolt(code)); }

std::string OffsetLabel(int steps) { return adc_texts::OffsetText(OffsetMillivolts(steps)); }

uint32_t ParseExposureUs(std::string_view text, std::string_view what) {
  // The limits passed to ParseInteger are those of uint32_t, so the cast loses nothing.
  return static_cast<uint32_t>(ParseInteger(text, 0, std::numeric_limits<uint32_t>::max(), what));
}

uint16_t ParseGainCode(std::string_view text, std::string_view what) {
  return static_cast<uint16_t>(ParseInteger(text, 0, 63, what));
}

int ParseOffsetSteps(std::string_view text, std::string_view what) {
  return static_cast<int>(ParseInteger(text, -255, 255, what));
}

std::optional<uint8_t> ParseMode(std::string_view text) {
  // "trigger" and "1" both give mode 1. The match is exact, so "01" and "Trigger" give nothing.
  for (std::size_t i = 0; i < kModeNames.size(); ++i)
    if (text == kModeNames[i] || text == std::to_string(i)) return static_cast<uint8_t>(i);
  return std::nullopt;
}

std::string_view ModeName(uint8_t mode) {
  return mode < kModeNames.size() ? kModeNames[mode] : std::string_view("unknown");
}

std::optional<uint16_t> ParseFullScale(std::string_view text) {
  // 0 is a valid word here, so callers must test whether a result is present, not whether it is
  // nonzero.
  if (text == "2" || text == "2V" || text == "2v") return uint16_t{0};
  if (text == "4" || text == "4V" || text == "4v") return kFullScale4V;
  return std::nullopt;
}

// Looks at bit 7 alone: 0x00C0 reads "4 V" and 0x0040 reads "2 V".
std::string FullScaleLabel(uint16_t configWord) { return (configWord & kFullScale4V) != 0 ? "4 V" : "2 V"; }

}  // namespace cli
