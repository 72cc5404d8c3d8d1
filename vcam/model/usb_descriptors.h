// The standard side of a simulated USB device: its descriptors (device,
// one configuration with interface 0 and bulk IN endpoint 0x86, strings) and
// the answers to the standard requests that reach the device, for both front
// ends. Vendor requests go to the camera model.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device.h"
#include "usb_types.h"

namespace vcam {

// Answers a standard request (bmRequestType type bits 0). `data` holds the
// OUT data stage or receives the IN data (wLength bytes of room). Returns the
// bytes moved or a usb_error (kPipe: the device stalls the request).
int answer_standard_request(Device &device, const Setup &setup, std::span<uint8_t> data);

std::vector<uint8_t> device_descriptor_bytes(const DeviceDescriptor &d);
std::vector<uint8_t> configuration_descriptor_bytes();

}  // namespace vcam
