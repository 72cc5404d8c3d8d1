// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening one camera the way the window program does, and closing it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "camera_defaults.h"

namespace cli {

// Which camera: by serial number, else by index of `ornis64 list`.
struct DeviceChoice {
  std::optional<std::string> serial;
  int32_t index = 0;
  bool indexGiven = false;
};

// Enumerates, opens the chosen camera and agrees on packet length and pixel
// count as the window program does (camera_open.h); closes the camera when destroyed. Throws Failure when the
// camera cannot be opened. When the packet length or the sensor cannot be read the open goes on with the
// defaults after a warning on standard error.
class CameraSession {
 public:
  explicit CameraSession(const DeviceChoice &choice);
  ~CameraSession();
  CameraSession(const CameraSession &) = delete;
  CameraSession &operator=(const CameraSession &) = delete;

  int32_t PacketLength() const { return packetLength_; }
  uint16_t PixelCount() const { return pixelCount_; }
  uint16_t SensorType() const { return sensorType_; }
  // In the ls_ device table (for ls_getserialnumber and its kind).
  int32_t Index() const { return index_; }
  // In the listing of `ornis64 list`, which also counts the cameras this
  // process may not open.
  int32_t ListIndex() const { return listIndex_; }

 private:
  int32_t Open(const DeviceChoice &choice);

  int32_t packetLength_ = camera_defaults::kPixelCount * 2;
  uint16_t pixelCount_ = camera_defaults::kPixelCount;
  uint16_t sensorType_ = 0;
  int32_t index_ = -1;
  int32_t listIndex_ = -1;
};

}  // namespace cli
