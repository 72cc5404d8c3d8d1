// SPDX-License-Identifier: LGPL-2.1-or-later
// What a grab's PNG plot says it shows.
#pragma once

#include <ornis64.h>

#include <cstddef>
#include <string>

namespace cli {

// "exposure 10000 µs, gain 32 (1.7339 V/V), offset 0 (0.0 mV), mean of 20
// frames, 2027-01-02 09:30:00 UTC": the settings of the last frame, how
// many frames the plotted row holds and when its last frame was taken (local
// time).
std::string PlotCaption(const ornis64_frame &last, std::size_t average);

}  // namespace cli
