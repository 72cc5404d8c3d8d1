// SPDX-License-Identifier: LGPL-2.1-or-later
#include "json_text.h"

#include <cstdio>

namespace cli {

// Builds a quoted JSON string byte by byte, escaping what JSON forbids and copying the rest, so
// UTF-8 text passes through unchanged.
std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace cli
