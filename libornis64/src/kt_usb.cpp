/*
 * Gives device references and open handles back to libusb when their owning pointers die, and
 * reads string descriptors.
 */
#include "kt_usb.h"

#include <libusb.h>

namespace kt {

void UsbDeviceUnref::operator()(libusb_device *device) const { libusb_unref_device(device); }
void UsbHandleClose::operator()(libusb_device_handle *handle) const { libusb_close(handle); }

std::string read_string_descriptor(libusb_device_handle *handle, uint8_t string_index) {
  if (string_index == 0) return {};
  unsigned char text[256];
  const int length = libusb_get_string_descriptor_ascii(handle, string_index, text, 255);
  // Errors are negative and would turn into a huge size_t below.
  if (length <= 0) return {};
  return std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
}

}  // namespace kt
