// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening a camera as both programs do. The library reads exactly one packet
// per bulk transfer, so a camera whose packet length differs from the
// library's is opened a second time with its own length; then its sensor
// type and pixel count are read. Each program reports the outcome of every
// step in between, its own way (status bar and message box, or standard
// error), so these are two calls; the warnings' texts are the same in both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// What an open that goes on with a value of its own says when a step
// failed: the step and the library's text of its result, then the value
// used instead. Each program shows the two lines its own way.
struct Warning {
  std::string failure;   // "GET PACKELENGTH: <text of lengthResult>"
  std::string fallback;  // "Unable to read Packetlength; value of (4096) Bytes will be used!"
};

// The camera's packet length could not be read: `packetLength` is used.
Warning PacketLengthWarning(int32_t lengthResult, int32_t packetLength);
// The sensor could not be read: `pixelCount` pixels are assumed.
Warning PixelCountWarning(int32_t sensorResult, uint16_t pixelCount);

}  // namespace camera_open
