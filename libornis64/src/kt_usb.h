// Owners of libusb objects: a device reference and an open device handle.
#pragma once

#include <memory>

struct libusb_device;
struct libusb_device_handle;

namespace kt {

struct UsbDeviceUnref {
  void operator()(libusb_device *device) const;
};
struct UsbHandleClose {
  void operator()(libusb_device_handle *handle) const;
};
using UsbDeviceRef = std::unique_ptr<libusb_device, UsbDeviceUnref>;
using UsbHandle = std::unique_ptr<libusb_device_handle, UsbHandleClose>;

}  // namespace kt
