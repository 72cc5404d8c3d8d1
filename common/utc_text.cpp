// SPDX-License-Identifier: LGPL-2.1-or-later
#include "utc_text.h"

#include <ctime>

namespace utc_text {

// Cuts the time to whole seconds before formatting it as UTC, so 1999999999 ns shows as second 1.
std::string UtcText(int64_t timeNs, const char *format) {
  const auto seconds = static_cast<std::time_t>(timeNs / 1000000000);
  std::tm utc{};
  char text[32] = "";
  if (gmtime_r(&seconds, &utc) != nullptr) std::strftime(text, sizeof text, format, &utc);
  return text;
}

}  // namespace utc_text
