// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access_text.h"

#include <libusb.h>
#include <ornis64.h>

namespace access_text {

// Tests for 0 first, so an empty text means there is nothing to report, and catches the permission
// error before the general branch asks the library for wording.
std::string AccessText(int32_t access) {
  if (access == 0) return {};
  if (access == LIBUSB_ERROR_ACCESS)
    return "not accessible: permission denied \u2014 install the udev rule (docs/install.md) or "
           "re-plug the camera";
  return std::string("not accessible: ") + ls_geterrorstring(access);
}

}  // namespace access_text
