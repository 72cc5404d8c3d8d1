// SPDX-License-Identifier: LGPL-2.1-or-later
#include "chart_ticks.h"

#include <cmath>
#include <initializer_list>

namespace chart_ticks {

// Rounds the widest allowed spacing down to a nice step: 2048 units over 800 pixels at 100 allow
// 256, so 500 is refused and 200 returned.
double NiceTickInterval(double span, double pixels, double maxPixels) {
  // Negated comparisons also catch NaN.
  if (!(span > 0) || !(pixels > 0) || !(maxPixels > 0)) return 1.0;
  const double widest = span * maxPixels / pixels;  // axis units in maxPixels
  // The 1e-9 keeps a logarithm rounded just below a whole number from losing a decade.
  const double decade = std::pow(10.0, std::floor(std::log10(widest) + 1e-9));
  for (double step : {5.0, 2.0, 1.0})
    if (step * decade <= widest) return step * decade;
  return decade;
}

}  // namespace chart_ticks
