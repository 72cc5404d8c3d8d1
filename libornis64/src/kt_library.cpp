#include "kt_library.h"

#include <libusb.h>

#include "kt_devices.h"

namespace kt {

void UsbDeviceUnref::operator()(libusb_device *device) const { libusb_unref_device(device); }
void UsbHandleClose::operator()(libusb_device_handle *handle) const { libusb_close(handle); }

Library::Library() noexcept {
  // The context comes first: everything else uses it.
  if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
}

Library::~Library() {
  close_device(*this);
  clear_table(*this);
  if (context_ != nullptr) libusb_exit(context_);
}

namespace {
// Constructed while the library is loaded, before any export can run, and
// destroyed when it is unloaded (dlclose or process exit). Nothing else in
// the library touches it during static initialisation.
Library g_library;
}  // namespace

Library &library() { return g_library; }

}  // namespace kt
