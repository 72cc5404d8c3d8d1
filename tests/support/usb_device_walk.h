// The bus as a plain libusb program sees it, for the probe programs of the
// vcam-run tests and of the real-stack guest.
#pragma once

#include <libusb.h>

#include <functional>

using UsbDeviceVisitor = std::function<void(libusb_device *, const libusb_device_descriptor &)>;

// Calls `visit` for every listed device whose device descriptor reads, in the
// order libusb lists them. Returns 0, or 1 when libusb cannot start.
inline int walk_usb_devices(const UsbDeviceVisitor &visit) {
  libusb_context *ctx = nullptr;
  if (libusb_init(&ctx) != 0) return 1;
  libusb_device **list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) == 0) visit(list[i], d);
  }
  libusb_free_device_list(list, 1);
  libusb_exit(ctx);
  return 0;
}
