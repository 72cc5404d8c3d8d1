// SPDX-License-Identifier: LGPL-2.1-or-later
#include "device_listing.h"

#include <algorithm>

#include "cli_errors.h"

namespace cli {

std::vector<ornis64_device> ListDevices() {
  // A camera may arrive between asking for the count and the records: ask
  // again until the room sufficed.
  std::vector<ornis64_device> devices(4);
  for (;;) {
    const int32_t count = ornis64_list(devices.data(), static_cast<int32_t>(devices.size()));
    if (count < 0) throw Failure(ResultText("LIST DEVICES", count));
    if (static_cast<std::size_t>(count) <= devices.size()) {
      devices.resize(static_cast<std::size_t>(count));
      return devices;
    }
    devices.resize(static_cast<std::size_t>(count) + 4);
  }
}

std::string LocationText(const ornis64_device &device) {
  std::string text = "bus " + std::to_string(device.bus) + " port ";
  const int depth = std::clamp(device.port_depth, 0, 8);
  for (int i = 0; i < depth; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(device.port_path[i]);
  }
  if (depth == 0) text += '?';
  return text;
}

std::string AccessibleSerials(const std::vector<ornis64_device> &devices) {
  std::string serials;
  for (const ornis64_device &device : devices) {
    if (!Accessible(device) || device.serial[0] == '\0') continue;
    if (!serials.empty()) serials += ", ";
    serials += device.serial;
  }
  return serials;
}

}  // namespace cli
