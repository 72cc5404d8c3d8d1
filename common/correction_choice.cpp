// SPDX-License-Identifier: LGPL-2.1-or-later
#include "correction_choice.h"

namespace correction_choice {

// Names the frame kinds and steps a requested quantity down to what the frames allow.
const char *KindName(spectra::FrameKind kind) {
  return kind == spectra::FrameKind::kDark ? "dark" : "reference";
}

spectra::Quantity ShownQuantity(spectra::Quantity asked, bool haveDark, bool haveReference) {
  using Q = spectra::Quantity;
  if ((asked == Q::kTransmittance || asked == Q::kAbsorbance) && haveDark && haveReference) return asked;
  // Absorbance with a dark alone ends here; with a reference alone it becomes counts.
  if (asked != Q::kCounts && haveDark) return Q::kDarkSubtracted;
  return Q::kCounts;
}

}  // namespace correction_choice
