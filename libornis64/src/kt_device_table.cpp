#include "kt_device_table.h"

#include <libusb.h>

#include <memory>
#include <new>

#include "ornis64.h"

namespace kt {
namespace {

// Appends one listed device to the table when it is an openable camera. The
// device's list reference moves to the entry, or is released here.
void add_if_camera(std::vector<KT_DEVICE_INFO> &devices, libusb_device *listed) {
  UsbDeviceRef device(listed);
  libusb_device_descriptor descriptor;
  if (libusb_get_device_descriptor(device.get(), &descriptor) != LIBUSB_SUCCESS) return;
  if (descriptor.idVendor != LS_USB_VENDOR_ID || descriptor.idProduct != LS_USB_PRODUCT_ID) return;
  libusb_device_handle *raw_handle = nullptr;
  if (libusb_open(device.get(), &raw_handle) != LIBUSB_SUCCESS) return;
  UsbHandle handle(raw_handle);

  KT_DEVICE_INFO entry;
  entry.bcdDevice = descriptor.bcdDevice;
  entry.Manufacturer = read_string_descriptor(handle.get(), descriptor.iManufacturer);
  entry.Product = read_string_descriptor(handle.get(), descriptor.iProduct);
  entry.SerialNumber = read_string_descriptor(handle.get(), descriptor.iSerialNumber);
  entry.Device = std::move(device);
  devices.push_back(std::move(entry));
}

// Frees the list without releasing its devices: each has been handed to
// an entry or released by then.
struct DeviceListFree {
  void operator()(libusb_device **list) const { libusb_free_device_list(list, 0); }
};

}  // namespace

void KT_DEVICE_LIST::Rebuild(libusb_context *context) {
  Clear();
  if (context == nullptr) return;
  libusb_device **raw_list = nullptr;
  const ssize_t listed = libusb_get_device_list(context, &raw_list);
  if (listed <= 0) {
    if (raw_list != nullptr) libusb_free_device_list(raw_list, 1);
    return;
  }
  std::unique_ptr<libusb_device *, DeviceListFree> list(raw_list);
  for (ssize_t i = 0; i < listed; ++i) {
    try {
      add_if_camera(devices_, list.get()[i]);
    } catch (const std::bad_alloc &) {
      // Out of memory: this device is left out (its reference was released).
    }
  }
}

const KT_DEVICE_INFO *KT_DEVICE_LIST::Entry(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &devices_[static_cast<size_t>(index)];
}

const char *KT_DEVICE_LIST::Text(int32_t index, DeviceText which) const {
  const KT_DEVICE_INFO *entry = Entry(index);
  if (entry == nullptr) return "";
  switch (which) {
    case DeviceText::Manufacturer: return entry->Manufacturer.c_str();
    case DeviceText::Product: return entry->Product.c_str();
    case DeviceText::SerialNumber: return entry->SerialNumber.c_str();
  }
  return "";
}

int32_t KT_DEVICE_LIST::FindSerial(std::string_view serial) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (devices_[static_cast<size_t>(i)].SerialNumber == serial) return i;
  return -1;
}

}  // namespace kt
