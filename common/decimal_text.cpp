// SPDX-License-Identifier: LGPL-2.1-or-later
#include "decimal_text.h"

#include <charconv>

namespace decimal_text {

std::string Fixed(double value, int decimals) {
  char buffer[400];  // room for the largest double in full
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  return std::string(buffer, end);
}

}  // namespace decimal_text
