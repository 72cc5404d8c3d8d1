// The device table: the cameras found by the last enumeration, addressed by
// their position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kt_usb.h"

struct libusb_context;

namespace kt {

// One camera found by the last enumeration; holds one libusb reference.
struct KT_DEVICE_INFO {
  UsbDeviceRef Device;
  uint16_t bcdDevice = 0;
  std::string Manufacturer;
  std::string Product;
  std::string SerialNumber;
};

enum class DeviceText { Manufacturer, Product, SerialNumber };

class KT_DEVICE_LIST {
 public:
  // Releases every entry's device reference and empties the table.
  void Clear() { devices_.clear(); }
  // Empties the table, then lists the openable cameras of the USB buses in
  // the order libusb lists them. A null context lists nothing.
  void Rebuild(libusb_context *context);

  int32_t Count() const { return static_cast<int32_t>(devices_.size()); }
  // The entry at `index`, or null outside the table.
  const KT_DEVICE_INFO *Entry(int32_t index) const;
  // The entry's text, or "" for an index outside the table. Never null.
  const char *Text(int32_t index, DeviceText which) const;
  // Position of the first entry whose serial number equals `serial` byte for
  // byte, or -1.
  int32_t FindSerial(std::string_view serial) const;

 private:
  std::vector<KT_DEVICE_INFO> devices_;
};

}  // namespace kt
