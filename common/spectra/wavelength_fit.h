// SPDX-License-Identifier: LGPL-2.1-or-later
// A pixel -> wavelength polynomial from a lamp's spectrum (its peaks matched
// to the lamp's known lines) or from pixel:nm pairs a user gives.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lamp_lines.h"
#include "peaks.h"
#include "polynomial.h"

namespace spectra {

struct FitOptions {
  int max_order = 3;  // the data choose the order, from 1 up to this (at most 5)
  // Largest RMS residual taken as a calibration, in nm; 0: half the width of
  // a pixel in nm (a fit worse than that misplaces lines by a pixel).
  double max_rms_nm = 0.0;
};

struct MatchedLine {
  double pixel;      // the peak's centre
  double nm;         // the lamp's line
  double fitted_nm;  // the polynomial at the peak's centre
  double residual_nm() const { return fitted_nm - nm; }
};

struct WavelengthFit {
  Polynomial polynomial;
  std::vector<MatchedLine> lines;
  double rms_nm = 0.0;
  std::string error;  // empty when the fit may be used
  bool ok() const { return error.empty(); }
};

// Matches the peaks to the lamp's lines (neither the dispersion nor its
// direction need be known) and fits the polynomial over `pixels` pixels.
// Lines closer together than the peaks' width are left out, since they
// merge into one peak.
WavelengthFit FitLampPeaks(std::span<const Peak> peaks, std::span<const LampLine> lines, size_t pixels,
                           const FitOptions &options = {});
// FindPeaks, then FitLampPeaks.
WavelengthFit FitLampSpectrum(std::span<const double> spectrum, std::span<const LampLine> lines,
                              const FitOptions &options = {});
// From (pixel, nm) pairs: at least two.
WavelengthFit FitPairs(std::span<const std::pair<double, double>> pairs, size_t pixels,
                       const FitOptions &options = {});

}  // namespace spectra
