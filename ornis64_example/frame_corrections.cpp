/*
 * Looks up the stored dark or reference that fits the camera's settings and pixel count, and words
 * the reason when none can be used. LoadCorrection fills the frame or the problem, never both;
 * both stay empty when the store knows no frame of that kind for the camera. MissingFor then names
 * what a quantity still lacks.
 */
#include "frame_corrections.h"

namespace spectrum {

std::string SettingsText(const spectra::FrameSettings &settings) {
  return std::to_string(settings.exposure_us) + " \u00b5s, gain " + std::to_string(settings.gain) +
         ", offset " + std::to_string(settings.offset);
}

Correction LoadCorrection(const spectra::CalibrationStore &store, spectra::FrameKind kind,
                          const std::string &serial, const spectra::FrameSettings &settings,
                          std::size_t pixels) {
  Correction out;
  std::string error;
  std::optional<spectra::StoredFrame> frame = store.LoadFrame(kind, serial, settings, error);
  if (!error.empty()) {
    out.problem = std::string("the ") + KindName(kind) + " file cannot be read: " + error;
    return out;
  }
  if (frame) {
    if (frame->values.size() != pixels) {
      out.problem = std::string("the ") + KindName(kind) + " has " + std::to_string(frame->values.size()) +
                    " values for " + std::to_string(pixels) + " pixels";
      return out;
    }
    out.frame = std::move(frame);
    return out;
  }
  // Reached only without a frame for these settings. One stored setting is named and the rest
  // counted: three give "(and 2 other settings)".
  const std::vector<spectra::FrameSettings> others = store.StoredFrameSettings(kind, serial);
  if (!others.empty()) {
    out.problem = std::string("the ") + KindName(kind) + " was taken at " + SettingsText(others.front());
    if (others.size() > 1) out.problem += " (and " + std::to_string(others.size() - 1) + " other settings)";
    out.problem += ", not at " + SettingsText(settings);
  }
  return out;
}

std::string MissingFor(spectra::Quantity asked, bool haveDark, bool haveReference) {
  using Q = spectra::Quantity;
  const bool needsReference = asked == Q::kTransmittance || asked == Q::kAbsorbance;
  // Counts need no frame and dark-subtracted counts only a dark, so absorbance with neither gives
  // "dark and reference".
  const bool noDark = asked != Q::kCounts && !haveDark;
  const bool noReference = needsReference && !haveReference;
  if (noDark && noReference) return "dark and reference";
  if (noDark) return "dark";
  if (noReference) return "reference";
  return "";
}

}  // namespace spectrum
