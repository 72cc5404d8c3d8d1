// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera's setting codes and how people read them, as the window
// program shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adc_units.h"
#include "byte_count_text.h"
#include "camera_texts.h"

namespace cli {

// Versions ("01.02"), sensors ("0x1000 (ILX554B)") and byte counts
// ("2.00 MB"): shared with the window program, so both show the same texts.
using byte_count_text::FormatSize;
using camera_texts::SensorText;
using camera_texts::VersionText;

// Gain in V/V, offset in mV and the offset word: shared with the window
// program so both show the same figures.
using adc_units::GainVoltsPerVolt;
using adc_units::OffsetMillivolts;
using adc_units::OffsetSteps;
using adc_units::OffsetWord;
std::string GainLabel(uint16_t code);  // "1.7339 V/V"
std::string OffsetLabel(int steps);    // "-6.0 mV"

// A setting as typed, within what the camera takes, for `ornis64 set` and the
// options of grab and calibrate; `what` names the value in the UsageError
// ("--gain", "the gain code").
uint32_t ParseExposureUs(std::string_view text, std::string_view what);  // 0 to 4294967295 µs
uint16_t ParseGainCode(std::string_view text, std::string_view what);    // 0 to 63
int ParseOffsetSteps(std::string_view text, std::string_view what);      // -255 to 255

// Acquisition modes by name ("oneshot", "trigger", "free") or number 0-2.
std::optional<uint8_t> ParseMode(std::string_view text);
std::string_view ModeName(uint8_t mode);  // "oneshot"; "unknown" beyond 2

// ADC configuration word of a full-scale range in volts (2 or 4, "4V").
std::optional<uint16_t> ParseFullScale(std::string_view text);
std::string FullScaleLabel(uint16_t configWord);  // "2 V" or "4 V" from bit 7

}  // namespace cli
