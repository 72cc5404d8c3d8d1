// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening a camera as both programs do. The library reads exactly one packet
// per bulk transfer, so a camera whose packet length differs from the
// library's is opened a second time with its own length; then its sensor
// type and pixel count are read. Each program reports the outcome of every
// step in its own words, and in between, so these are two calls.
#pragma once

#include <cstdint>
#include <functional>

namespace camera_open {

struct PacketLengthAgreement {
  int32_t openResult = 0;    // of the last open; not 0: the camera is not open
  int32_t lengthResult = 0;  // of asking the camera's length; not 0: the length was kept
  int32_t packetLength = 0;  // the length the library reads with from now on
};

// Opens the camera with `open` (ls_opendevicebyindex or ls_opendevicebyserial)
// and asks its packet length. When that differs from `packetLength`, the
// library's current one, the camera is closed, the library takes the
// camera's length (it applies from the next open) and `open` runs again.
PacketLengthAgreement OpenWithPacketLength(const std::function<int32_t()> &open, int32_t packetLength,
                                           uint32_t timeoutMs);

struct SensorReading {
  int32_t result = 0;  // of ls_getsensortype; the values hold only when it is 0
  uint16_t sensorType = 0;
  uint16_t pixelCount = 0;
};

// Sensor type and pixel count of the open camera.
SensorReading ReadSensor(uint32_t timeoutMs);

}  // namespace camera_open
