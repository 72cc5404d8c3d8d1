// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_open.h"

#include <ornis64.h>

namespace camera_open {

// Opens a camera, settles the packet length with it, reads its sensor and words the warnings for
// failed readings. No state is kept here: the calls act on the camera the library has open, so an
// open must succeed before the sensor is read.
PacketLengthAgreement OpenWithPacketLength(const std::function<int32_t()> &open, int32_t packetLength,
                                           uint32_t timeoutMs) {
  PacketLengthAgreement agreement;
  agreement.packetLength = packetLength;
  agreement.openResult = open();
  if (agreement.openResult != 0) return agreement;

  int32_t cameraLength = 0;
  agreement.lengthResult = ls_getpacketlength(&cameraLength, timeoutMs);
  // A failed query leaves cameraLength meaningless, so the camera stays open with the length
  // passed in.
  if (agreement.lengthResult == 0 && cameraLength != packetLength) {
    agreement.packetLength = cameraLength;
    ls_closedevice();
    ls_setpacketlength(cameraLength);
    // If this second open fails, packetLength already holds the camera's own length.
    agreement.openResult = open();
  }
  return agreement;
}

SensorReading ReadSensor(uint32_t timeoutMs) {
  SensorReading reading;
  reading.result = ls_getsensortype(&reading.sensorType, &reading.pixelCount, timeoutMs);
  return reading;
}

Warning PacketLengthWarning(int32_t lengthResult, int32_t packetLength) {
  return {std::string("GET PACKELENGTH: ") + ls_geterrorstring(lengthResult),
          "Unable to read Packetlength; value of (" + std::to_string(packetLength) + ") Bytes will be used!"};
}

Warning PixelCountWarning(int32_t sensorResult, uint16_t pixelCount) {
  return {std::string("GET SENSORTYPE: ") + ls_geterrorstring(sensorResult),
          "Unable to read PixelCount; Value of (" + std::to_string(pixelCount) + ") Pixel will be used!"};
}

}  // namespace camera_open
