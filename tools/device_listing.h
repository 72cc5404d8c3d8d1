// SPDX-License-Identifier: LGPL-2.1-or-later
// The cameras on the bus as the camera API lists them, also those this
// process may not open, and how the tool names one.
#pragma once

#include <ornis64.h>

#include <string>
#include <vector>

namespace cli {

// Every camera on the bus, in the order of the library's listing (the
// index of `ornis64 list` and of --index).
std::vector<ornis64_device> ListDevices();

// True when this process may open the camera.
inline bool Accessible(const ornis64_device &device) { return device.access == 0; }

// "bus 1 port 1.4": where a camera sits, for one that shows no texts.
std::string LocationText(const ornis64_device &device);

// The serial numbers of the cameras that may be opened, "A, B".
std::string AccessibleSerials(const std::vector<ornis64_device> &devices);

}  // namespace cli
