// The cameras open in this process, through ls_opendevice* or a handle, by
// their place on the bus, with the texts they had when opened. A camera is
// claimed here before it is opened, so no two openers ever share one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

struct libusb_device;

namespace kt {

struct DeviceTexts {
  std::string manufacturer;
  std::string product;
  std::string serial;
  uint16_t mcu1_version = 0;
};

class OpenDevices {
 public:
  // Bus number and device address: unique among the devices attached now.
  static uint32_t KeyOf(libusb_device *device);

  // False when the camera is open already.
  bool Claim(uint32_t key, const DeviceTexts &texts);
  void Release(uint32_t key);
  std::optional<DeviceTexts> Find(uint32_t key) const;

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, DeviceTexts> open_;
};

}  // namespace kt
