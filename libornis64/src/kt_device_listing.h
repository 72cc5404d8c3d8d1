// The cameras on the bus for the camera API: every device with the camera's
// IDs, also those this process may not open (with the code that refused
// them), in the order libusb lists them.
#pragma once

#include <cstdint>
#include <vector>

#include "kt_open_devices.h"
#include "kt_usb.h"
#include "ornis64.h"

struct libusb_context;

namespace kt {

struct ListedCamera {
  uint32_t key = 0;  // OpenDevices::KeyOf
  ornis64_device record{};
};

// Each camera not open in this process is opened briefly for its texts;
// those of the open ones come from `opened`. Empty without a context.
std::vector<ListedCamera> list_cameras(libusb_context *context, const OpenDevices &opened);

// The camera with `key` among the devices of `context`, with a reference the
// caller owns; null when it is not there.
UsbDeviceRef find_camera(libusb_context *context, uint32_t key);

// Copies `text` into a record's field, cut to fit and NUL-terminated.
template <size_t N>
void copy_text(char (&field)[N], const std::string &text) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, length);
  field[length] = '\0';
}

}  // namespace kt
