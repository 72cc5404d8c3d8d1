// SPDX-License-Identifier: LGPL-2.1-or-later
#include "open_failure.h"

#include <ornis64.h>

#include "access_text.h"
#include "cli_errors.h"
#include "device_listing.h"

namespace cli {
namespace {

// Turns a failed open into a Failure, adding what a device listing taken after the failure can
// explain. The most specific explanation wins: an unknown serial number, then cameras this process
// may not open, then a hint about plug and udev rule, then the bare result text.
constexpr int32_t kUsbAccessDenied = -3;  // LIBUSB_ERROR_ACCESS

// One line for each camera on the bus that this process may not open.
std::string InaccessibleLines(const std::vector<ornis64_device> &devices) {
  std::string lines;
  // The number is the position in the whole list, so skipped cameras still count: if only the
  // second of two is inaccessible, it is reported as camera 1.
  for (std::size_t index = 0; index < devices.size(); ++index)
    if (!Accessible(devices[index]))
      lines += "\nornis64: camera " + std::to_string(index) + " (" + LocationText(devices[index]) + ") is " +
               access_text::AccessText(devices[index].access);
  return lines;
}

}  // namespace

void CheckOpen(int32_t result, const std::optional<std::string> &serial) {
  if (result == 0) return;
  const std::string text = ResultText("OPEN DEVICE", result);
  const std::vector<ornis64_device> devices = ListDevices();
  const std::string inaccessible = InaccessibleLines(devices);
  // A mistyped serial number: name the ones there are.
  if (result == KT_ERR_SERIAL_NUM_NOT_FOUND && serial) {
    const std::string serials = AccessibleSerials(devices);
    std::string known = "the serial numbers there are " + serials;
    // With no serial to offer, an empty list of inaccessible cameras tells "none attached" from
    // "none may be opened".
    if (serials.empty())
      known = inaccessible.empty() ? "no camera is attached" : "none of the cameras may be opened";
    throw Failure(text + "\nornis64: no camera has the serial number '" + *serial + "'; " + known +
                  inaccessible);
  }
  if (!inaccessible.empty()) throw Failure(text + inaccessible);
  // Reached only when the listing showed no inaccessible camera, so an access error has no line of
  // its own by now.
  if (result == KT_ERR_NO_DEVICES_ATTACHED || result == kUsbAccessDenied)
    throw Failure(text +
                  "\nornis64: is the camera plugged in, and is its udev rule installed "
                  "(70-ornis64.rules, see docs/install.md)?");
  throw Failure(text);
}

}  // namespace cli
