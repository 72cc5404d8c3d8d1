// SPDX-License-Identifier: LGPL-2.1-or-later
#include "correction_setup.h"

#include <cstdio>
#include <iostream>

#include "cli_errors.h"
#include "correction_choice.h"

namespace cli {
namespace {

using spectra::FrameKind;
using spectra::Quantity;

using correction_choice::KindName;

// The stored frame of `kind` for these settings, or nullopt with a warning
// that says why none fits.
std::optional<std::vector<double>> LoadFrame(const spectra::CalibrationStore &store, FrameKind kind,
                                             const std::string &serial, std::size_t pixels,
                                             const spectra::FrameSettings &settings,
                                             std::vector<std::string> &warnings) {
  // A missing frame and an unusable one are told apart by `error`: text in it means the lookup
  // itself failed, while no frame and no text means that nothing is stored for these settings.
  std::string error;
  const auto frame = store.LoadFrame(kind, serial, settings, error);
  const std::string what =
      std::string("no ") + KindName(kind) + " frame of " + serial + " at " + SettingsText(settings);
  if (!frame) {
    if (!error.empty()) {
      warnings.push_back(what + ": " + error);
      return std::nullopt;
    }
    // Lists the settings that do have a frame of this kind, joined by "; ", so the user can pick
    // an exposure, gain and offset that match.
    std::string stored;
    for (const auto &other : store.StoredFrameSettings(kind, serial))
      stored += (stored.empty() ? "" : "; ") + SettingsText(other);
    warnings.push_back(what + (stored.empty() ? " (none is stored: take one with 'ornis64 grab --" +
                                                    std::string(KindName(kind)) + "')"
                                              : " (stored: " + stored + ")"));
    return std::nullopt;
  }
  // A frame that is returned has exactly `pixels` values, so it can be paired with a camera frame
  // index by index.
  if (frame->values.size() != pixels) {
    warnings.push_back(what + ": the stored one has " + std::to_string(frame->values.size()) +
                       " pixels, the camera " + std::to_string(pixels));
    return std::nullopt;
  }
  return frame->values;
}

}  // namespace

// Taken by value, so the new time stamp does not reach the caller's calibration.
void StoreCalibration(spectra::Calibration calibration) {
  calibration.created = spectra::UtcNow();
  std::string error;
  std::string path;
  if (!spectra::CalibrationStore::ForThisUser().Save(calibration, error, &path))
    throw Failure("cannot store the calibration of " + calibration.serial + ": " + error);
  std::cerr << "stored the calibration of " << calibration.serial << " in '" << path << "'\n";
}

std::string CoefficientsText(const spectra::Polynomial &polynomial) {
  std::string text;
  char number[32];
  for (const double c : polynomial.coefficients) {
    // Ten digits with sign, point and exponent fit well within 32 characters, and %g drops
    // trailing zeros: 0.25 stays "0.25".
    std::snprintf(number, sizeof number, "%.10g", c);
    if (!text.empty()) text += ' ';
    text += number;
  }
  return text;
}

std::string SettingsText(const spectra::FrameSettings &settings) {
  return "exposure " + std::to_string(settings.exposure_us) + " µs, gain " + std::to_string(settings.gain) +
         ", offset " + std::to_string(settings.offset);
}

SpectrumSetup LoadSpectrumSetup(const spectra::CalibrationStore &store, const std::string &serial,
                                std::size_t pixels, const spectra::FrameSettings &settings, Quantity wanted) {
  SpectrumSetup setup;
  std::string error;
  // Three outcomes: a calibration is taken over, an error becomes a warning, and a camera without
  // a stored calibration passes silently with `calibration` left empty.
  if (auto calibration = store.Load(serial, error)) {
    setup.calibration = calibration->polynomial;
  } else if (!error.empty()) {
    setup.warnings.push_back("the calibration of " + serial + " cannot be used: " + error +
                             "; the axis is the pixel index");
  }
  // Plain counts need no stored frame, so no frame is looked up or warned about; the calibration
  // found above is still returned.
  if (wanted == Quantity::kCounts) return setup;

  auto dark = LoadFrame(store, FrameKind::kDark, serial, pixels, settings, setup.warnings);
  std::optional<std::vector<double>> reference;
  if (wanted != Quantity::kDarkSubtracted)
    reference = LoadFrame(store, FrameKind::kReference, serial, pixels, settings, setup.warnings);
  // LoadFrame has already said why a frame is missing; the warning below adds what that does to
  // the output.
  setup.quantity = correction_choice::ShownQuantity(wanted, dark.has_value(), reference.has_value());
  if (setup.quantity != wanted)
    setup.warnings.push_back(std::string("writing ") + spectra::QuantityName(setup.quantity) +
                             " instead of " + spectra::QuantityName(wanted));
  // The dereference relies on ShownQuantity giving something other than counts only when `dark`
  // holds a frame; the one below needs the same of `reference`. A frame that was loaded but is not
  // needed is dropped: with a reference and no dark frame, both vectors stay empty.
  if (setup.quantity != Quantity::kCounts) setup.dark = std::move(*dark);
  if (setup.quantity == Quantity::kTransmittance || setup.quantity == Quantity::kAbsorbance)
    setup.reference = std::move(*reference);
  return setup;
}

}  // namespace cli
