// SPDX-License-Identifier: LGPL-2.1-or-later
// Emission lines in a spectrum: local maxima well above the background and
// the noise, each placed to a fraction of a pixel.
#pragma once

#include <span>
#include <vector>

namespace spectra {

struct Peak {
  double pixel;   // centre, fractional pixel index
  double height;  // above the local background, in the spectrum's units
  double width;   // standard deviation of the line's profile, in pixels
};

// Peaks in order of their pixel. A peak is kept when its top stands above
// the background by at least `min_relative` of the tallest peak and by five
// times the noise (estimated from the spectrum itself). Its centre is the
// centroid of its top half, above the background; `width` comes from the
// same pixels.
std::vector<Peak> FindPeaks(std::span<const double> spectrum, double min_relative = 0.01);

}  // namespace spectra
