// The objects behind libusb's opaque handles. libusb's header declares these
// structs without defining them; the virtual camera defines them here.
#pragma once

#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "../model/device.h"

struct libusb_context {
  int dummy = 0;
};

// A listed device: reference counted as libusb documents (the list holds one
// reference, libusb_ref_device / libusb_unref_device add and drop others).
struct libusb_device {
  std::shared_ptr<vcam::Device> device;
  uint64_t session = 0;  // the plug-in it was listed in
  std::atomic<int> refs{1};
};

struct libusb_device_handle {
  libusb_device *dev = nullptr;  // holds one reference
  std::shared_ptr<vcam::Device> device;
  uint64_t session = 0;
};
