// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lamp_lines.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace spectra {

std::vector<LampLine> KnownLampLines(std::string_view lamp) {
  if (lamp == "fluorescent")
    return {{404.656, 0.35}, {435.833, 0.70}, {487.70, 0.20}, {546.074, 1.00}, {576.960, 0.25},
            {579.066, 0.25}, {611.60, 0.85},  {631.10, 0.15}, {707.00, 0.08}};
  if (lamp == "hg-ar")
    return {{365.015, 0.30}, {404.656, 0.45}, {435.833, 0.80}, {546.074, 1.00}, {576.960, 0.20},
            {579.066, 0.20}, {696.543, 0.25}, {706.722, 0.20}, {738.398, 0.22}, {750.387, 0.45},
            {763.511, 0.60}, {772.376, 0.25}, {794.818, 0.30}, {800.616, 0.25}, {811.531, 0.55},
            {826.452, 0.30}, {842.465, 0.35}, {852.144, 0.20}, {912.297, 0.40}};
  return {};
}

// This list is kept by hand: a lamp added to KnownLampLines has to be added here as well.
std::string KnownLampNames() { return "fluorescent, hg-ar"; }

std::vector<LampLine> ParseLampLines(std::string_view text, std::string &error) {
  std::vector<LampLine> lines;
  std::istringstream in{std::string(text)};
  std::string row;
  // The count advances in the loop header, so blank and comment-only lines skipped with continue
  // still count and messages give the line's place in the text.
  for (int number = 1; std::getline(in, row); ++number) {
    if (const auto hash = row.find('#'); hash != std::string::npos) row.erase(hash);
    std::istringstream fields(row);
    std::string nm_text, intensity_text, extra;
    if (!(fields >> nm_text)) continue;
    fields >> intensity_text >> extra;
    auto parse = [](const std::string &t, double &value) {
      // strtod stops at the first character it cannot use, so the end check refuses "546nm". The
      // other checks refuse "inf", "nan", zero and negative numbers.
      char *end = nullptr;
      value = std::strtod(t.c_str(), &end);
      return end && *end == '\0' && std::isfinite(value) && value > 0;
    };
    LampLine line;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!parse(nm_text, line.nm)) {
      error = where + "'" + nm_text + "' is not a wavelength in nm";
      return {};
    }
    // parse writes to its target even when it fails, so it is not called for a missing intensity,
    // which leaves the default of 1.0 in place.
    if (!intensity_text.empty() && !parse(intensity_text, line.intensity)) {
      error = where + "'" + intensity_text + "' is not a relative intensity";
      return {};
    }
    if (!extra.empty()) {
      error = where + "expected a wavelength and an optional intensity, found more";
      return {};
    }
    lines.push_back(line);
  }
  // A text of nothing but comments is an error too. On success `error` is not touched, so it does
  // not need to be empty beforehand to tell the outcomes apart: the result is empty only on
  // failure.
  if (lines.empty()) error = "no lines in the file";
  return lines;
}

}  // namespace spectra
