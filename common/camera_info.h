// SPDX-License-Identifier: LGPL-2.1-or-later
// Who and what the open camera is, asked as both programs ask it: the
// library's device table first, then the camera itself, one question after
// the other, each answer with its result code. The window program's info
// window and `ornis64 info` show the answers, each in its own words.
#pragma once

#include <cstdint>
#include <string>

#include "camera_open.h"

namespace camera_info {

// One question to the camera; `value` holds only when `result` is 0.
template <typename T>
struct Answer {
  int32_t result = 0;
  T value{};
};

struct CameraInfo {
  // From the library's device table, read at enumeration.
  std::string vendor;
  std::string product;
  std::string serial;
  uint16_t mcu1Version = 0;
  // Asked of the camera, in this order.
  Answer<uint16_t> mcu2Version;
  camera_open::SensorReading sensor;  // type and pixel count, one question
  Answer<uint16_t> mcu2Sensor;
  Answer<int32_t> packetLength;
  Answer<uint32_t> customFirmware;
  // The library's own.
  uint16_t libVersion = 0;
};

// Everything above for the open camera, which is entry `index` of the
// library's device table; each question may take `timeoutMs`.
CameraInfo AskCamera(int32_t index, uint32_t timeoutMs);

}  // namespace camera_info
