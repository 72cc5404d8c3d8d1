// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_session.h"

#include <ornis64.h>

#include <iostream>
#include <string>

#include "camera_open.h"
#include "cli_errors.h"

namespace cli {
namespace {

// Opens one camera in the constructor, keeps what was learned about it in members and closes it in
// the destructor. The library is initialized with the assumed packet length and the devices are
// enumerated before the open, which OpenWithPacketLength performs through the Open callback.
// CheckOpen turns a failed open into a Failure with advice, while an unread packet length or
// sensor only costs a warning.
constexpr int32_t kUsbAccessDenied = -3;  // LIBUSB_ERROR_ACCESS

// Without the udev rule a camera that is plugged in cannot be opened, and
// may not even be listed; say where to look.
void CheckOpen(int32_t result, const DeviceChoice &choice) {
  // A mistyped serial number: name the ones there are.
  if (result == KT_ERR_SERIAL_NUM_NOT_FOUND && choice.serial) {
    std::string serials;
    for (int32_t index = 0; index < ls_devicecount(); ++index)
      serials += (index == 0 ? "" : ", ") + std::string(ls_getserialnumber(index));
    throw Failure(ResultText("OPEN DEVICE", result) + "\nornis64: no camera has the serial number '" +
                  *choice.serial + "'; " +
                  (serials.empty() ? "no camera is attached" : "the serial numbers there are " + serials));
  }
  // Both results get the same advice; any other error goes to Check below with the library's text
  // alone.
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
  const camera_open::PacketLengthAgreement opened =
      camera_open::OpenWithPacketLength([&] { return Open(choice); }, packetLength_, kTimeoutMs);
  packetLength_ = opened.packetLength;
  // A throw from the constructor skips the destructor and so ls_closedevice, which matters for
  // anything added after a successful open.
  CheckOpen(opened.openResult, choice);
  if (opened.lengthResult != 0)
    std::cerr << "ornis64: warning: " << ResultText("GET PACKELENGTH", opened.lengthResult) << '\n'
              << "ornis64: warning: Unable to read Packetlength; value of (" << packetLength_
              << ") Bytes will be used!\n";

  const camera_open::SensorReading sensor = camera_open::ReadSensor(kTimeoutMs);
  if (sensor.result == 0) {
    // Set together or not at all: after a failed read the type stays 0 and the count 2048.
    sensorType_ = sensor.sensorType;
    pixelCount_ = sensor.pixelCount;
  } else {
    std::cerr << "ornis64: warning: " << ResultText("GET SENSORTYPE", sensor.result) << '\n'
              << "ornis64: warning: Unable to read PixelCount; Value of (" << pixelCount_
              << ") Pixel will be used!\n";
  }
}

CameraSession::~CameraSession() { ls_closedevice(); }

int32_t CameraSession::Open(const DeviceChoice &choice) {
  // A serial number wins over the index, which is then ignored.
  const int32_t result =
      choice.serial ? ls_opendevicebyserial(choice.serial->c_str()) : ls_opendevicebyindex(choice.index);
  index_ = ls_currentdeviceindex();
  return result;
}

}  // namespace cli
