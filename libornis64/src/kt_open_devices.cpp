/*
 * Keeps the claimed cameras in one map under one mutex, so claims, releases and lookups from
 * different threads never interleave.
 */
#include "kt_open_devices.h"

#include <libusb.h>

namespace kt {

uint32_t OpenDevices::KeyOf(libusb_device *device) {
  // Bus 3 with address 7 gives 0x307; the address fills the low byte.
  return uint32_t{libusb_get_bus_number(device)} << 8 | libusb_get_device_address(device);
}

bool OpenDevices::Claim(uint32_t key, const DeviceTexts &texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace leaves an existing entry and its texts untouched.
  return open_.emplace(key, texts).second;
}

void OpenDevices::Release(uint32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(key);
}

std::optional<DeviceTexts> OpenDevices::Find(uint32_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = open_.find(key);
  if (found == open_.end()) return std::nullopt;
  return found->second;
}

}  // namespace kt
