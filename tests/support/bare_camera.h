// The first camera on the bus opened with libusb alone, interface 0 claimed:
// the reference that the library's stream is measured against. handle() is
// null when no camera could be opened and claimed.
#pragma once

#include <libusb.h>
#include <ornis64.h>

class BareCamera {
 public:
  BareCamera() {
    if (libusb_init(&context_) != 0) {
      context_ = nullptr;
      return;
    }
    handle_ = libusb_open_device_with_vid_pid(context_, LS_USB_VENDOR_ID, LS_USB_PRODUCT_ID);
    if (handle_ != nullptr && libusb_claim_interface(handle_, 0) != 0) {
      libusb_close(handle_);
      handle_ = nullptr;
    }
  }
  ~BareCamera() {
    if (handle_ != nullptr) {
      libusb_release_interface(handle_, 0);
      libusb_close(handle_);
    }
    if (context_ != nullptr) libusb_exit(context_);
  }
  BareCamera(const BareCamera &) = delete;
  BareCamera &operator=(const BareCamera &) = delete;

  libusb_context *context() const { return context_; }
  libusb_device_handle *handle() const { return handle_; }

 private:
  libusb_context *context_ = nullptr;
  libusb_device_handle *handle_ = nullptr;
};
