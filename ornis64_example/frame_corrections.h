// The dark and reference frames a spectrum needs, for the camera's settings
// in effect, and the quantity that can be shown with what was found.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "calibration_store.h"
#include "correction_choice.h"
#include "corrections.h"

namespace spectrum {

struct Correction {
  std::optional<spectra::StoredFrame> frame;  // usable for these settings and pixels
  std::string problem;                        // why none is used: "" when none was ever taken
};

// The stored frame of `kind` for the camera at `settings`. A frame taken
// with other settings, or for another pixel count, is not used; `problem`
// says why, naming the settings it was taken at.
Correction LoadCorrection(const spectra::CalibrationStore &store, spectra::FrameKind kind,
                          const std::string &serial, const spectra::FrameSettings &settings,
                          std::size_t pixels);

// "10000 µs, gain 0, offset 0"
std::string SettingsText(const spectra::FrameSettings &settings);
using correction_choice::KindName;  // "dark", "reference"

// The closest quantity the frames found allow (shared with the tool).
using correction_choice::ShownQuantity;
// What `asked` needs that is missing: "", "dark", "reference", "dark and reference".
std::string MissingFor(spectra::Quantity asked, bool haveDark, bool haveReference);

}  // namespace spectrum
