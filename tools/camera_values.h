// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera's setting codes and how people read them, as the window
// program shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adc_units.h"

namespace cli {

// "01.02": high byte, a point, low byte, two upper-case hex digits each.
std::string VersionText(uint16_t version);
// "0x1000 (ILX554B)": the type in four hex digits and the library's name.
std::string SensorText(uint16_t sensorType);
// "1024 Bytes", "1.00 KB", "2.00 MB", "2.10 GB" (K = 1024, M = 1,024,000).
std::string FormatSize(int64_t size);

// Gain in V/V, offset in mV and the offset word: shared with the window
// program so both show the same figures.
using adc_units::GainVoltsPerVolt;
using adc_units::OffsetMillivolts;
using adc_units::OffsetSteps;
using adc_units::OffsetWord;
std::string GainLabel(uint16_t code);  // "1.7339 V/V"
std::string OffsetLabel(int steps);    // "-6.0 mV"

// Acquisition modes by name ("oneshot", "trigger", "free") or number 0-2.
std::optional<uint8_t> ParseMode(std::string_view text);
std::string_view ModeName(uint8_t mode);  // "oneshot"; "unknown" beyond 2

// ADC configuration word of a full-scale range in volts (2 or 4, "4V").
std::optional<uint16_t> ParseFullScale(std::string_view text);
std::string FullScaleLabel(uint16_t configWord);  // "2 V" or "4 V" from bit 7

}  // namespace cli
