// The text replies of the camera's command interpreters: a tag, two numbers
// and a terminating ';' ("g253:4096;", "?3:-7;").
#pragma once

#include <cstdio>
#include <string>

namespace vcam {

// Formatted in one step: GCC 12 warns falsely (-Wrestrict) about chains of
// std::string concatenations.
inline std::string reply_text(char tag, long first, long second) {
  char text[48];
  int n = std::snprintf(text, sizeof text, "%c%ld:%ld;", tag, first, second);
  return std::string(text, static_cast<size_t>(n));
}

}  // namespace vcam
