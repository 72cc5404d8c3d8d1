// Owners of libusb objects: a device reference and an open device handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// A string descriptor as ASCII; empty when the descriptor has no string
// (index 0) or it cannot be read.
std::string read_string_descriptor(libusb_device_handle *handle, uint8_t string_index);

}  // namespace kt
