// SPDX-License-Identifier: LGPL-2.1-or-later
#include "plot_caption.h"

#include <ctime>

#include "camera_values.h"

namespace cli {

// Builds the caption from the last frame's settings, the averaging count and the frame's
// timestamp. If the time cannot be converted or formatted, the caption simply ends after the frame
// count.
std::string PlotCaption(const ornis64_frame &last, std::size_t average) {
  std::string text = "exposure " + std::to_string(last.exposure_us) + " µs, gain " +
                     std::to_string(last.gain) + " (" + GainLabel(last.gain) + "), offset " +
                     std::to_string(OffsetSteps(last.offset)) + " (" + OffsetLabel(OffsetSteps(last.offset)) +
                     "), ";
  // An average of 0 or 1 both read "single frame".
  text += average > 1 ? "mean of " + std::to_string(average) + " frames" : std::string("single frame");
  const std::time_t seconds = static_cast<std::time_t>(last.time_ns / 1000000000);
  std::tm local{};
  char when[64];
  // strftime returns 0 when the text does not fit, leaving the buffer's contents unspecified.
  if (localtime_r(&seconds, &local) != nullptr &&
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %Z", &local) > 0)
    text += std::string(", ") + when;
  return text;
}

}  // namespace cli
