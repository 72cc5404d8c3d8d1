/*
 * Walks libusb's device list for the camera API, once to build a record of each camera and once to
 * turn a record's key back into a device. Both walks hold the list in a DeviceList and filter it
 * with is_camera, so a key from list_cameras is looked up among the same kind of devices. Nothing
 * is cached between calls, so a camera unplugged in the meantime is simply not found.
 */
#include "kt_device_listing.h"

#include <libusb.h>

#include <memory>

namespace kt {
namespace {

// Owns one libusb device list and drops its device references on destruction, so a device pointer
// taken from it must be referenced to outlive it. A null context or a failed listing leaves count
// at 0, and loops over it do nothing.
struct DeviceList {
  libusb_device **devices = nullptr;
  ssize_t count = 0;
  explicit DeviceList(libusb_context *context) {
    if (context != nullptr) count = libusb_get_device_list(context, &devices);
    if (count < 0) count = 0;
  }
  ~DeviceList() {
    if (devices != nullptr) libusb_free_device_list(devices, 1);
  }
  DeviceList(const DeviceList &) = delete;
  DeviceList &operator=(const DeviceList &) = delete;
};

bool is_camera(libusb_device *device, libusb_device_descriptor &descriptor) {
  return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
         descriptor.idVendor == LS_USB_VENDOR_ID && descriptor.idProduct == LS_USB_PRODUCT_ID;
}

void fill_texts(ornis64_device &record, const DeviceTexts &texts) {
  copy_text(record.manufacturer, texts.manufacturer);
  copy_text(record.product, texts.product);
  copy_text(record.serial, texts.serial);
}

}  // namespace

std::vector<ListedCamera> list_cameras(libusb_context *context, const OpenDevices &opened) {
  std::vector<ListedCamera> cameras;
  const DeviceList list(context);
  for (ssize_t i = 0; i < list.count; ++i) {
    libusb_device *device = list.devices[i];
    libusb_device_descriptor descriptor{};
    if (!is_camera(device, descriptor)) continue;
    ListedCamera camera;
    camera.key = OpenDevices::KeyOf(device);
    ornis64_device &record = camera.record;
    record.mcu1_version = descriptor.bcdDevice;
    record.bus = libusb_get_bus_number(device);
    record.address = libusb_get_device_address(device);
    // A negative result, such as a path too long for the array, is recorded as depth 0.
    const int depth = libusb_get_port_numbers(device, record.port_path, sizeof record.port_path);
    record.port_depth = depth > 0 ? depth : 0;
    if (const auto texts = opened.Find(camera.key)) {
      record.is_open = 1;
      fill_texts(record, *texts);
    } else {
      libusb_device_handle *raw_handle = nullptr;
      // A refused open keeps its code in the record, and the camera is still listed, with empty
      // texts.
      record.access = libusb_open(device, &raw_handle);
      if (record.access == LIBUSB_SUCCESS) {
        const UsbHandle handle(raw_handle);
        fill_texts(record,
                   {read_string_descriptor(raw_handle, descriptor.iManufacturer),
                    read_string_descriptor(raw_handle, descriptor.iProduct),
                    read_string_descriptor(raw_handle, descriptor.iSerialNumber), descriptor.bcdDevice});
      }
    }
    cameras.push_back(camera);
  }
  return cameras;
}

UsbDeviceRef find_camera(libusb_context *context, uint32_t key) {
  const DeviceList list(context);
  for (ssize_t i = 0; i < list.count; ++i) {
    libusb_device_descriptor descriptor{};
    // The extra reference is taken before the list's destructor drops its own.
    if (is_camera(list.devices[i], descriptor) && OpenDevices::KeyOf(list.devices[i]) == key)
      return UsbDeviceRef(libusb_ref_device(list.devices[i]));
  }
  return nullptr;
}

}  // namespace kt
