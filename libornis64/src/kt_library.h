// The library-wide state: libusb context, device table, settings for the
// next open, and the FIFO and reader of the open device. One instance exists,
// created when the library is loaded and destroyed when it is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kt_fifo.h"
#include "kt_thread.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace kt {

struct UsbDeviceUnref {
  void operator()(libusb_device *device) const;
};
struct UsbHandleClose {
  void operator()(libusb_device_handle *handle) const;
};
using UsbDeviceRef = std::unique_ptr<libusb_device, UsbDeviceUnref>;
using UsbHandle = std::unique_ptr<libusb_device_handle, UsbHandleClose>;

// One camera found by the last enumeration; holds one libusb reference.
struct KT_DEVICE_INFO {
  uint8_t Index = 0;
  UsbDeviceRef Device;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
  std::string Manufacturer;
  std::string Product;
  std::string SerialNumber;
};

// A device is open exactly when CurrentIndex >= 0; then Handle is set and
// interface 0 is claimed.
struct KT_DEVICE_LIST {
  int32_t Count = 0;
  int32_t CurrentIndex = -1;
  UsbHandle Handle;
  std::vector<KT_DEVICE_INFO> Devices;
};

class Library {
 public:
  static constexpr int32_t kDefaultPipeSize = 4194304;
  static constexpr int32_t kDefaultPacketLength = 4096;

  Library() noexcept;
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  // Null when libusb could not be initialised: then nothing is ever listed.
  libusb_context *context() const { return context_; }

  KT_DEVICE_LIST table;
  int32_t pipe_size = kDefaultPipeSize;
  int32_t packet_length = kDefaultPacketLength;
  std::unique_ptr<TFifo> fifo;
  std::unique_ptr<TCameraReader> reader;

 private:
  libusb_context *context_ = nullptr;
};

// The instance of the loaded library.
Library &library();

}  // namespace kt
