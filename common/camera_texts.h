// SPDX-License-Identifier: LGPL-2.1-or-later
// How the programs show what a camera is: firmware and library versions and
// the sensor, the same in the window's info window and the tool's output.
#pragma once

#include <cstdint>
#include <string>

namespace camera_texts {

// "01.02" for 0x0102: high byte, a point, low byte, two upper-case hex
// digits each.
std::string VersionText(uint16_t version);
// "0x1000": the sensor type in four upper-case hex digits.
std::string SensorTypeText(uint16_t sensorType);
// "0x1000 (ILX554B)": SensorTypeText and the library's name for the type.
std::string SensorText(uint16_t sensorType);

}  // namespace camera_texts
