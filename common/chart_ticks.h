// SPDX-License-Identifier: LGPL-2.1-or-later
// Tick spacing of the chart's axes, in the window and in the tool's PNG plot.
#pragma once

namespace chart_ticks {

// Ticks lie at most this many screen pixels apart.
inline constexpr double kMaxTickPixels = 100.0;

// The widest "nice" interval (1, 2 or 5 times a power of ten, in axis units)
// whose ticks lie at most maxPixels apart on screen, for an axis that shows
// `span` units over `pixels` screen pixels. 1 when the axis has no extent.
double NiceTickInterval(double span, double pixels, double maxPixels = kMaxTickPixels);

}  // namespace chart_ticks
