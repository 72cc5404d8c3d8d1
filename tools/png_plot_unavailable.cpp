// SPDX-License-Identifier: LGPL-2.1-or-later
// PNG output of a tool built without Qt Charts.
#include "cli_errors.h"
#include "png_plot.h"

namespace cli {

bool PngPlotAvailable() { return false; }

std::string RenderPlotPng(std::span<const double>, int, int, const std::string &) {
  throw Failure("PNG output is not available: this ornis64 was built without Qt Charts");
}

}  // namespace cli
