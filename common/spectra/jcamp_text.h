// SPDX-License-Identifier: LGPL-2.1-or-later
// One spectrum as JCAMP-DX 4.24 text (##XYPOINTS=(XY..XY), since a
// calibrated axis is not evenly spaced), for spectroscopy programs.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corrections.h"

namespace spectra {

struct JcampSpectrum {
  std::string title;
  std::string long_date;     // "2027/01/02 09:30:00" (UTC)
  std::string spectrometer;  // product and sensor
  bool x_in_nm = false;      // else the x values are pixel indices
  Quantity quantity = Quantity::kCounts;
  std::vector<double> x;
  std::vector<double> y;  // in the quantity's unit (transmittance in %); NaN: undefined
  // The settings, as ##$LABEL=value lines ("EXPOSURE US", "10000").
  std::vector<std::pair<std::string, std::string>> labels;
};

// The text, ending with "##END=\n". Transmittance is written as a fraction
// (YUNITS=TRANSMITTANCE, as the format has it), an undefined value as "?".
std::string FormatJcamp(const JcampSpectrum &spectrum);

}  // namespace spectra
