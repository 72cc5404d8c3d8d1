// SPDX-License-Identifier: LGPL-2.1-or-later
#include "corrections.h"

#include <cmath>
#include <limits>

namespace spectra {

// The comparison in ParseQuantity goes through these texts, so changing one here also changes the
// name that is accepted.
const char *QuantityName(Quantity q) {
  switch (q) {
    case Quantity::kCounts: return "counts";
    case Quantity::kDarkSubtracted: return "dark-subtracted";
    case Quantity::kTransmittance: return "transmittance";
    case Quantity::kAbsorbance: return "absorbance";
  }
  return "";
}

const char *QuantityUnit(Quantity q) {
  switch (q) {
    case Quantity::kCounts:
    case Quantity::kDarkSubtracted: return "counts";
    case Quantity::kTransmittance: return "%";
    case Quantity::kAbsorbance: return "AU";
  }
  return "";
}

bool ParseQuantity(const std::string &name, Quantity &q) {
  // Exact match, case included; q is left untouched when nothing matches. A new Quantity has to be
  // added to this list to be recognised.
  for (Quantity candidate :
       {Quantity::kCounts, Quantity::kDarkSubtracted, Quantity::kTransmittance, Quantity::kAbsorbance})
    if (name == QuantityName(candidate)) {
      q = candidate;
      return true;
    }
  return false;
}

Processed Process(Quantity quantity, std::span<const double> sample, std::span<const double> dark,
                  std::span<const double> reference, double saturation) {
  const size_t n = sample.size();
  // A dark of another size than the sample, an empty one included, is not indexed and counts as
  // zero. For kCounts the dark is ignored even in the saturation check.
  const bool with_dark = quantity != Quantity::kCounts && dark.size() == n;
  const bool with_reference = quantity == Quantity::kTransmittance || quantity == Quantity::kAbsorbance;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Processed out;
  out.values.resize(n);
  out.saturated.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const double d = with_dark ? dark[i] : 0.0;
    bool saturated = sample[i] >= saturation || (with_dark && dark[i] >= saturation);
    double value = sample[i] - d;
    if (quantity == Quantity::kCounts) value = sample[i];
    if (with_reference) {
      // Without a usable reference r is NaN, which fails both comparisons below: the pixel is
      // undefined, but not marked saturated on the reference's account.
      const double r = reference.size() == n ? reference[i] : nan;
      saturated = saturated || r >= saturation;
      const double light = r - d;
      // Sample 3000, dark 1000 and reference 5000 give 2000 / 4000 = 0.5, so 50 % or 0.301 AU. A
      // sample below the dark keeps its negative transmittance but has no absorbance.
      const double t = light > 0 ? value / light : nan;
      value = quantity == Quantity::kTransmittance ? 100.0 * t : (t > 0 ? -std::log10(t) : nan);
    }
    if (std::isnan(value)) ++out.undefined_count;
    if (saturated) {
      out.saturated[i] = 1;
      ++out.saturated_count;
    }
    out.values[i] = value;
  }
  return out;
}

}  // namespace spectra
