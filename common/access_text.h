// SPDX-License-Identifier: LGPL-2.1-or-later
// What the programs say of a camera on the bus that this process may not
// open, and what to do about it: one text for the tool and the window.
#pragma once

#include <cstdint>
#include <string>

namespace access_text {

// "" for 0 (the camera may be opened). For LIBUSB_ERROR_ACCESS:
// "not accessible: permission denied — install the udev rule
// (docs/install.md) or re-plug the camera"; for another libusb code,
// "not accessible: " and the library's text of it.
std::string AccessText(int32_t access);

}  // namespace access_text
