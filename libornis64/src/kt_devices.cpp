#include "kt_devices.h"

#include <libusb.h>

#include <cstring>
#include <new>
#include <string_view>

#include "kt_library.h"
#include "ornis64.h"

namespace kt {
namespace {

constexpr int kInterface = 0;
constexpr uint32_t kReaderPollInterval = 100;

// Empty when the descriptor has no string (index 0) or it cannot be read.
std::string read_string(libusb_device_handle *handle, uint8_t string_index) {
  if (string_index == 0) return {};
  unsigned char text[256];
  const int length = libusb_get_string_descriptor_ascii(handle, string_index, text, 255);
  if (length <= 0) return {};
  return std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
}

// Appends one listed device to the table when it is an openable camera. The
// device's list reference moves to the entry, or is released here.
void add_if_camera(KT_DEVICE_LIST &table, libusb_device *listed) {
  UsbDeviceRef device(listed);
  libusb_device_descriptor descriptor;
  if (libusb_get_device_descriptor(device.get(), &descriptor) != LIBUSB_SUCCESS) return;
  if (descriptor.idVendor != LS_USB_VENDOR_ID || descriptor.idProduct != LS_USB_PRODUCT_ID) return;
  libusb_device_handle *raw_handle = nullptr;
  if (libusb_open(device.get(), &raw_handle) != LIBUSB_SUCCESS) return;
  UsbHandle handle(raw_handle);

  KT_DEVICE_INFO entry;
  entry.Index = static_cast<uint8_t>(table.Devices.size());
  entry.idVendor = descriptor.idVendor;
  entry.idProduct = descriptor.idProduct;
  entry.bcdDevice = descriptor.bcdDevice;
  entry.Manufacturer = read_string(handle.get(), descriptor.iManufacturer);
  entry.Product = read_string(handle.get(), descriptor.iProduct);
  entry.SerialNumber = read_string(handle.get(), descriptor.iSerialNumber);
  entry.Device = std::move(device);
  table.Devices.push_back(std::move(entry));
  table.Count = static_cast<int32_t>(table.Devices.size());
}

// Frees the list without releasing its devices: each has been handed to
// an entry or released by then.
struct DeviceListFree {
  void operator()(libusb_device **list) const { libusb_free_device_list(list, 0); }
};

}  // namespace

uint16_t device_mcu1_version(int32_t index) {
  const KT_DEVICE_LIST &table = library().table;
  if (index < 0 || index >= table.Count) return 0;
  return table.Devices[static_cast<size_t>(index)].bcdDevice;
}

int32_t close_device(Library &lib) {
  // The reader goes first: it cancels its transfers and waits for their
  // completions, so none is in flight on a handle being closed, and it
  // writes into the FIFO.
  if (lib.reader) {
    lib.reader->Stop();
    lib.reader.reset();
  }
  lib.fifo.reset();
  lib.table.CurrentIndex = -1;
  if (!lib.table.Handle) return 0;
  const int32_t result = libusb_release_interface(lib.table.Handle.get(), kInterface);
  lib.table.Handle.reset();
  return result;
}

void clear_table(Library &lib) {
  lib.table.Devices.clear();
  lib.table.Count = 0;
  lib.table.CurrentIndex = -1;
  lib.table.Handle.reset();
}

int32_t enumerate_devices(Library &lib) {
  close_device(lib);
  clear_table(lib);
  if (lib.context() == nullptr) return 0;

  libusb_device **raw_list = nullptr;
  const ssize_t listed = libusb_get_device_list(lib.context(), &raw_list);
  if (listed <= 0) {
    if (raw_list != nullptr) libusb_free_device_list(raw_list, 1);
    return 0;
  }
  std::unique_ptr<libusb_device *, DeviceListFree> list(raw_list);
  for (ssize_t i = 0; i < listed; ++i) {
    try {
      add_if_camera(lib.table, list.get()[i]);
    } catch (const std::bad_alloc &) {
      // Out of memory: this device is left out (its reference was released).
    }
  }
  return lib.table.Count;
}

int32_t open_device_by_index(Library &lib, int32_t index) {
  close_device(lib);
  KT_DEVICE_LIST &table = lib.table;
  if (table.Count == 0) return KT_ERR_NO_DEVICES_ATTACHED;
  if (index < 0 || index > table.Count - 1) return KT_ERR_DEVICE_INDEX_OUT_OF_RANGE;

  libusb_device_handle *raw_handle = nullptr;
  const int opened =
      libusb_open(table.Devices[static_cast<size_t>(index)].Device.get(), &raw_handle);
  if (opened != LIBUSB_SUCCESS) return opened;
  UsbHandle handle(raw_handle);
  const int claimed = libusb_claim_interface(handle.get(), kInterface);
  if (claimed != LIBUSB_SUCCESS) return claimed;  // the handle closes here
  // An endpoint that stalled stays halted on the device until the host
  // clears it: a camera that stalled once streams again after a re-open. A
  // failure here shows in the reader's first transfer.
  libusb_clear_halt(handle.get(), TCameraReader::kEndpoint);

  std::unique_ptr<TFifo> fifo = TFifo::Create(lib.pipe_size);
  if (!fifo) {
    libusb_release_interface(handle.get(), kInterface);
    return LIBUSB_ERROR_NO_MEM;
  }
  TCameraReader::Settings settings;
  settings.context = lib.context();
  settings.handle = handle.get();
  settings.fifo = fifo.get();
  settings.transfer_length = lib.packet_length;
  settings.poll_interval = kReaderPollInterval;
  std::unique_ptr<TCameraReader> reader = TCameraReader::Create(settings);
  if (!reader || !reader->Start()) {
    reader.reset();
    libusb_release_interface(handle.get(), kInterface);
    return LIBUSB_ERROR_NO_MEM;
  }

  table.Handle = std::move(handle);
  table.CurrentIndex = index;
  lib.fifo = std::move(fifo);
  lib.reader = std::move(reader);
  return 0;
}

int32_t open_device_by_serial(Library &lib, const char *serial) {
  close_device(lib);
  if (lib.table.Count == 0) return KT_ERR_NO_DEVICES_ATTACHED;
  const std::string_view wanted = serial != nullptr ? std::string_view(serial) : std::string_view();
  for (int32_t i = 0; i < lib.table.Count; ++i)
    if (lib.table.Devices[static_cast<size_t>(i)].SerialNumber == wanted)
      return open_device_by_index(lib, i);
  return KT_ERR_SERIAL_NUM_NOT_FOUND;
}

const char *device_text(const Library &lib, int32_t index, DeviceText which) {
  if (index < 0 || index >= lib.table.Count) return "";
  const KT_DEVICE_INFO &entry = lib.table.Devices[static_cast<size_t>(index)];
  switch (which) {
    case DeviceText::Manufacturer:
      return entry.Manufacturer.c_str();
    case DeviceText::Product:
      return entry.Product.c_str();
    case DeviceText::SerialNumber:
      return entry.SerialNumber.c_str();
  }
  return "";
}

}  // namespace kt
