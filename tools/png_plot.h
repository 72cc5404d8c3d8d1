// SPDX-License-Identifier: LGPL-2.1-or-later
// A PNG picture of one frame, drawn like the window program's chart.
#pragma once

#include <span>
#include <string>

namespace cli {

// False when this build of the tool has no PNG output (built without Qt).
bool PngPlotAvailable();
// Draws counts over pixel index, with `caption` (what the plot shows: the
// settings, frames and time) under the title and as the PNG's
// "Description" text, and returns the picture as PNG bytes; throws Failure
// when it cannot.
std::string RenderPlotPng(std::span<const double> counts, int width, int height, const std::string &caption);

}  // namespace cli
