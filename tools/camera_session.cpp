// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_session.h"

#include <ornis64.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "camera_open.h"
#include "device_listing.h"
#include "open_failure.h"

namespace cli {
namespace {

// The index of `ornis64 list` counts every camera on the bus; the ls_
// device table holds only those that may be opened.
int32_t OpenByListIndex(int32_t index) {
  const std::vector<ornis64_device> devices = ListDevices();
  // An index outside the listing goes to the library unchanged, so that the error code is the
  // library's own. The test for a negative index must come before the cast to size_t.
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return ls_opendevicebyindex(index);
  if (!Accessible(devices[static_cast<std::size_t>(index)]))
    return devices[static_cast<std::size_t>(index)].access;
  // The accessible cameras ahead of the chosen one give its place in the device table. If entry 0
  // of the listing is inaccessible and 1 and 2 are accessible, index 2 has one before it and opens
  // table entry 1.
  const auto before = std::count_if(devices.begin(), devices.begin() + index, Accessible);
  return ls_opendevicebyindex(static_cast<int32_t>(before));
}

void PrintWarning(const camera_open::Warning &warning) {
  std::cerr << "ornis64: warning: " << warning.failure << '\n'
            << "ornis64: warning: " << warning.fallback << '\n';
}

}  // namespace

CameraSession::CameraSession(const DeviceChoice &choice) {
  // packetLength_ still holds its default from the class here, two bytes per default pixel; the
  // agreement below starts from the same value.
  ls_initialize(camera_defaults::kPipeSize, packetLength_);
  ls_enumdevices();
  const camera_open::PacketLengthAgreement opened = camera_open::OpenWithPacketLength(
      [&] { return Open(choice); }, packetLength_, camera_defaults::kCommandTimeoutMs);
  // Stored before the warning is made, which names the length now in use.
  packetLength_ = opened.packetLength;
  CheckOpen(opened.openResult, choice.serial);
  if (opened.lengthResult != 0)
    PrintWarning(camera_open::PacketLengthWarning(opened.lengthResult, packetLength_));

  const camera_open::SensorReading sensor = camera_open::ReadSensor(camera_defaults::kCommandTimeoutMs);
  // Without a reading, pixelCount_ keeps its default and sensorType_ stays 0, and the session
  // remains usable.
  if (sensor.result == 0) {
    sensorType_ = sensor.sensorType;
    pixelCount_ = sensor.pixelCount;
  } else {
    PrintWarning(camera_open::PixelCountWarning(sensor.result, pixelCount_));
  }
}

CameraSession::~CameraSession() { ls_closedevice(); }

// Returns the result code instead of throwing; the constructor hands it to CheckOpen. Both indices
// are set anew on each call.
int32_t CameraSession::Open(const DeviceChoice &choice) {
  const int32_t result =
      choice.serial ? ls_opendevicebyserial(choice.serial->c_str()) : OpenByListIndex(choice.index);
  index_ = ls_currentdeviceindex();
  // Stays -1 when the open fails or the listing shows no open device, so no index from an earlier
  // attempt survives.
  listIndex_ = -1;
  if (result == 0) {
    // Its place in the listing, which shows it as open in this process.
    const std::vector<ornis64_device> devices = ListDevices();
    const auto open = std::find_if(devices.begin(), devices.end(),
                                   [](const ornis64_device &device) { return device.is_open != 0; });
    if (open != devices.end()) listIndex_ = static_cast<int32_t>(open - devices.begin());
  }
  return result;
}

}  // namespace cli
