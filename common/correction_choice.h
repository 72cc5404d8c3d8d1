// SPDX-License-Identifier: LGPL-2.1-or-later
// Which quantity a spectrum can show with the dark and reference frames
// found for the camera's settings, the same rule in the tool's outputs and
// the window's chart.
#pragma once

#include "calibration_store.h"
#include "corrections.h"

namespace correction_choice {

// "dark", "reference"
const char *KindName(spectra::FrameKind kind);

// Dark-subtracted needs a dark; transmittance and absorbance need a dark and
// a reference. Asked for more than there is, the closest that can be computed.
spectra::Quantity ShownQuantity(spectra::Quantity asked, bool haveDark, bool haveReference);

}  // namespace correction_choice
