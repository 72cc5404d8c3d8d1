// SPDX-License-Identifier: LGPL-2.1-or-later
// How the programs show the ADC front end's gain and offset: the same text
// beside the window's sliders and in the tool's output.
#pragma once

#include <string>

namespace adc_texts {

// "1.7339 V/V": four decimals.
std::string GainText(double voltsPerVolt);
// "-6.0 mV": one decimal.
std::string OffsetText(double millivolts);

}  // namespace adc_texts
