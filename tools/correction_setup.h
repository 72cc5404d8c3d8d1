// SPDX-License-Identifier: LGPL-2.1-or-later
// What a grab needs to turn its counts into a spectrum: the camera's
// wavelength calibration and the dark and reference frames stored for the
// settings in effect, with a warning for each one that is missing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calibration_store.h"
#include "corrections.h"
#include "polynomial.h"

namespace cli {

struct SpectrumSetup {
  // What is written: the quantity asked for, or the nearest one the stored
  // frames allow (counts when there is no dark frame).
  spectra::Quantity quantity = spectra::Quantity::kCounts;
  std::vector<double> dark;       // empty unless the quantity needs it
  std::vector<double> reference;  // empty unless the quantity needs it
  std::optional<spectra::Polynomial> calibration;
  std::vector<std::string> warnings;
};

// `wanted`: the quantity asked for; `settings`: those in effect on the
// camera `serial` of `pixels` pixels. A stored frame of another length, or
// a file that cannot be read, counts as missing (with a warning saying so).
SpectrumSetup LoadSpectrumSetup(const spectra::CalibrationStore &store, const std::string &serial,
                                std::size_t pixels, const spectra::FrameSettings &settings,
                                spectra::Quantity wanted);

// Stores the calibration in the user's folder, stamped with the time now,
// and says where on standard error; throws Failure when it cannot.
void StoreCalibration(spectra::Calibration calibration);

// "350.1306338 0.2441282091": c0 first, ten significant digits.
std::string CoefficientsText(const spectra::Polynomial &polynomial);

// "exposure 10000 µs, gain 0, offset 0"
std::string SettingsText(const spectra::FrameSettings &settings);

}  // namespace cli
