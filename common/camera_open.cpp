// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_open.h"

#include <ornis64.h>

namespace camera_open {

// Opens a camera, reopens it if its packet length differs from the library's, and reads its
// sensor; failures of the library calls come back as codes in the returned structs.
PacketLengthAgreement OpenWithPacketLength(const std::function<int32_t()> &open, int32_t packetLength,
                                           uint32_t timeoutMs) {
  PacketLengthAgreement agreement;
  agreement.packetLength = packetLength;
  agreement.openResult = open();
  if (agreement.openResult != 0) return agreement;

  int32_t cameraLength = 0;
  agreement.lengthResult = ls_getpacketlength(&cameraLength, timeoutMs);
  // A failed query leaves the first open standing with the caller's length.
  if (agreement.lengthResult == 0 && cameraLength != packetLength) {
    agreement.packetLength = cameraLength;
    ls_closedevice();
    ls_setpacketlength(cameraLength);
    // Replaces the first open's result: if this one fails, packetLength already holds the camera's
    // length although no camera is open.
    agreement.openResult = open();
  }
  return agreement;
}

SensorReading ReadSensor(uint32_t timeoutMs) {
  SensorReading reading;
  reading.result = ls_getsensortype(&reading.sensorType, &reading.pixelCount, timeoutMs);
  return reading;
}

}  // namespace camera_open
