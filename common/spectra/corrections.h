// SPDX-License-Identifier: LGPL-2.1-or-later
// A spectrum in counts corrected by a dark frame and divided by a reference:
// dark-subtracted counts, transmittance in percent, absorbance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace spectra {

enum class Quantity { kCounts, kDarkSubtracted, kTransmittance, kAbsorbance };

// "counts", "dark-subtracted", "transmittance", "absorbance" (the tool's
// option values); Unit gives "counts", "counts", "%", "AU".
const char *QuantityName(Quantity q);
const char *QuantityUnit(Quantity q);
bool ParseQuantity(const std::string &name, Quantity &q);

struct Processed {
  std::vector<double> values;
  // 1 where the sample, the dark or the reference reached `saturation`
  // counts: the value there is not the light's.
  std::vector<uint8_t> saturated;
  size_t saturated_count = 0;
  // Pixels whose value is NaN: the reference was not above the dark there
  // (transmittance), or no light came through (absorbance).
  size_t undefined_count = 0;
};

// `dark` and `reference` may be empty where the quantity does not need them;
// all spans given have the sample's size.
Processed Process(Quantity quantity, std::span<const double> sample, std::span<const double> dark,
                  std::span<const double> reference, double saturation = 65535.0);

}  // namespace spectra
