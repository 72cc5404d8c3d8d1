// SPDX-License-Identifier: LGPL-2.1-or-later
// The known emission lines of calibration lamps, and a text format for the
// lines of any other lamp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spectra {

struct LampLine {
  double nm;               // wavelength in air
  double intensity = 1.0;  // relative, used only to prefer strong lines
};

// Lines of the lamps the tool knows by name: "fluorescent" (a household
// fluorescent tube: mercury lines, europium and terbium phosphors) and
// "hg-ar" (a mercury-argon calibration lamp). Empty for another name.
std::vector<LampLine> KnownLampLines(std::string_view lamp);
// The names KnownLampLines takes, for messages: "fluorescent, hg-ar".
std::string KnownLampNames();

// Lines from a text: one line per emission line, its wavelength in nm and
// optionally its relative intensity, separated by blanks; '#' starts a
// comment. On a malformed line, `error` names it ("line 3: 'x' is not a
// wavelength in nm") and the result is empty.
std::vector<LampLine> ParseLampLines(std::string_view text, std::string &error);

}  // namespace spectra
