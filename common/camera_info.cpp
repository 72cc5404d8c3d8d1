// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_info.h"

#include <ornis64.h>

namespace camera_info {

// Gathers a camera's identity by asking one question after the other. A failed question leaves its
// code in its own result and does not stop the ones after it, so callers check each answer
// separately.
CameraInfo AskCamera(int32_t index, uint32_t timeoutMs) {
  CameraInfo info;
  info.vendor = ls_getvendorname(index);
  info.product = ls_getproductname(index);
  info.serial = ls_getserialnumber(index);
  info.mcu1Version = ls_getmcu1version(index);
  info.mcu2Version.result = ls_getmcu2version(&info.mcu2Version.value, timeoutMs);
  info.sensor = camera_open::ReadSensor(timeoutMs);
  info.mcu2Sensor.result = ls_getmcu2sensortype(&info.mcu2Sensor.value, timeoutMs);
  info.packetLength.result = ls_getpacketlength(&info.packetLength.value, timeoutMs);
  info.customFirmware.result = ls_customfirmware(&info.customFirmware.value, timeoutMs);
  info.libVersion = ls_libversion();
  return info;
}

}  // namespace camera_info
