// SPDX-License-Identifier: LGPL-2.1-or-later
#include "adc_texts.h"

#include "decimal_text.h"

namespace adc_texts {

// Both texts go through decimal_text::Fixed, so the decimal mark is a point in any locale; callers
// pass physical values, not register codes.
std::string GainText(double voltsPerVolt) { return decimal_text::Fixed(voltsPerVolt, 4) + " V/V"; }

std::string OffsetText(double millivolts) { return decimal_text::Fixed(millivolts, 1) + " mV"; }

}  // namespace adc_texts
