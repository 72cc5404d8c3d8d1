// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_session.h"

#include <ornis64.h>

#include <iostream>

#include "cli_errors.h"

namespace cli {
namespace {

constexpr int32_t kUsbAccessDenied = -3;  // LIBUSB_ERROR_ACCESS

// Without the udev rule a camera that is plugged in cannot be opened, and
// may not even be listed; say where to look.
void CheckOpen(int32_t result) {
  if (result == KT_ERR_NO_DEVICES_ATTACHED || result == kUsbAccessDenied)
    throw Failure(ResultText("OPEN DEVICE", result) +
                  "\nornis64: is the camera plugged in, and is its udev rule installed "
                  "(70-ornis64.rules, see docs/install.md)?");
  Check(result, "OPEN DEVICE");
}

}  // namespace

CameraSession::CameraSession(const DeviceChoice &choice) {
  ls_initialize(kPipeSize, packetLength_);
  ls_enumdevices();
  CheckOpen(Open(choice));

  int32_t cameraLength = 0;
  const int32_t lengthResult = ls_getpacketlength(&cameraLength, kTimeoutMs);
  if (lengthResult == 0 && cameraLength != packetLength_) {
    // The library reads exactly one packet per transfer, so a different
    // length needs a fresh open.
    packetLength_ = cameraLength;
    ls_closedevice();
    ls_setpacketlength(packetLength_);
    CheckOpen(Open(choice));
  } else if (lengthResult != 0) {
    std::cerr << "ornis64: warning: " << ResultText("GET PACKELENGTH", lengthResult) << '\n'
              << "ornis64: warning: Unable to read Packetlength; value of (" << packetLength_
              << ") Bytes will be used!\n";
  }

  uint16_t sensor = 0;
  uint16_t pixels = 0;
  const int32_t sensorResult = ls_getsensortype(&sensor, &pixels, kTimeoutMs);
  if (sensorResult == 0) {
    sensorType_ = sensor;
    pixelCount_ = pixels;
  } else {
    std::cerr << "ornis64: warning: " << ResultText("GET SENSORTYPE", sensorResult) << '\n'
              << "ornis64: warning: Unable to read PixelCount; Value of (" << pixelCount_
              << ") Pixel will be used!\n";
  }
}

CameraSession::~CameraSession() { ls_closedevice(); }

int32_t CameraSession::Open(const DeviceChoice &choice) {
  const int32_t result = choice.serial ? ls_opendevicebyserial(choice.serial->c_str())
                                       : ls_opendevicebyindex(choice.index);
  index_ = ls_currentdeviceindex();
  return result;
}

}  // namespace cli
