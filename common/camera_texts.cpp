// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_texts.h"

#include <ornis64.h>

#include <cstdio>

namespace camera_texts {

// Formats codes as fixed-width hex, which bounds the buffers: "01.02" with its terminator takes 6
// of the 8 bytes, "0x1000" takes 7. SensorText extends SensorTypeText, so both show the same
// number.
std::string VersionText(uint16_t version) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X.%02X", version >> 8, version & 0xFF);
  return text;
}

std::string SensorTypeText(uint16_t sensorType) {
  char type[8];
  std::snprintf(type, sizeof type, "0x%04X", sensorType);
  return type;
}

std::string SensorText(uint16_t sensorType) {
  return SensorTypeText(sensorType) + " (" + ls_getsensorname(sensorType) + ")";
}

}  // namespace camera_texts
