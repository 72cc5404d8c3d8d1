// SPDX-License-Identifier: LGPL-2.1-or-later
#include "device_listing.h"

#include <algorithm>

#include "bus_listing.h"
#include "cli_errors.h"

namespace cli {

// A negative result is an error code and ends in Failure; an empty bus gives an empty list.
std::vector<ornis64_device> ListDevices() {
  // Room for a few cameras, so that one call usually suffices.
  bus_listing::Listing listing = bus_listing::ListBus(4);
  if (listing.result < 0) throw Failure(ResultText("LIST DEVICES", listing.result));
  // A member is not moved implicitly on return, so std::move saves a copy.
  return std::move(listing.devices);
}

std::string LocationText(const ornis64_device &device) {
  std::string text = "bus " + std::to_string(device.bus) + " port ";
  // Bounds the loop to eight path entries whatever depth is reported. Depth 2 with ports 1 and 4
  // gives "1.4"; depth 0 gives "?".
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
