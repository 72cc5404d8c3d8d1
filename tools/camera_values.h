// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera's setting codes and how people read them, as the window
// program shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// "01.02": high byte, a point, low byte, two upper-case hex digits each.
std::string VersionText(uint16_t version);
// "0x1000 (ILX554B)": the type in four hex digits and the library's name.
std::string SensorText(uint16_t sensorType);
// "1024 Bytes", "1.00 KB", "2.00 MB", "2.10 GB" (K = 1024, M = 1,024,000).
std::string FormatSize(int64_t size);

// Gain in V/V of an ADC gain code: 1.0 at code 0, 6.0 at code 63.
double GainVoltsPerVolt(uint16_t code);
// Offset in mV of a signed step count: 1.2 mV a step, held within +-300 mV.
float OffsetMillivolts(int steps);
// Sign-magnitude word of a step count: bits 0-7 magnitude, bit 8 negative.
uint16_t OffsetWord(int steps);
// Step count of a sign-magnitude word; bits 9-15 are ignored.
int OffsetSteps(uint16_t word);
std::string GainLabel(uint16_t code);  // "1.7339 V/V"
std::string OffsetLabel(int steps);    // "-6.0 mV"

// Acquisition modes by name ("oneshot", "trigger", "free") or number 0-2.
std::optional<uint8_t> ParseMode(std::string_view text);
std::string_view ModeName(uint8_t mode);  // "oneshot"; "unknown" beyond 2

// ADC configuration word of a full-scale range in volts (2 or 4, "4V").
std::optional<uint16_t> ParseFullScale(std::string_view text);
std::string FullScaleLabel(uint16_t configWord);  // "2 V" or "4 V" from bit 7

}  // namespace cli
