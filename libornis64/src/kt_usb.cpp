#include "kt_usb.h"

#include <libusb.h>

namespace kt {

void UsbDeviceUnref::operator()(libusb_device *device) const { libusb_unref_device(device); }
void UsbHandleClose::operator()(libusb_device_handle *handle) const { libusb_close(handle); }

}  // namespace kt
