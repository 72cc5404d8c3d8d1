// SPDX-License-Identifier: LGPL-2.1-or-later
// How the programs show the ADC front end's register codes: the gain code as
// volts per volt, and the 9-bit sign-and-magnitude offset word in steps of
// 1.2 mV. Shared by the window program and the command-line tool so both
// show the same figures.
#pragma once

#include <algorithm>
#include <cstdint>

namespace adc_units {

// Gain code 0..63 as volts per volt (1.0 to 6.0). The order of operations is
// part of the displayed figures.
inline double GainVoltsPerVolt(uint16_t code) {
  return 6.0 / (1.0 + 5.0 * ((63.0 - static_cast<double>(code)) / 63.0));
}

// Offset steps -255..255 as millivolts, within the front end's +-300 mV.
inline float OffsetMillivolts(int steps) {
  return static_cast<float>(std::clamp(steps * 1.2, -300.0, 300.0));
}

// Steps as the register word: bit 8 set for negative, magnitude in bits 0-7.
inline uint16_t OffsetWord(int steps) {
  const auto magnitude = static_cast<uint16_t>(steps < 0 ? -steps : steps);
  return steps < 0 ? static_cast<uint16_t>(magnitude | 0x0100) : magnitude;
}

inline int OffsetSteps(uint16_t word) {
  const int magnitude = word & 0xFF;
  return (word & 0x100) != 0 ? -magnitude : magnitude;
}

}  // namespace adc_units
