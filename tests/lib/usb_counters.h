// Counts the libusb device references and handles the library holds, by
// standing in front of the libusb functions that create and release them
// (the test executable's own definitions come first in symbol lookup).
#pragma once

namespace usbcount {

int device_refs();   // references handed out and not yet released
int open_handles();  // handles opened and not yet closed

}  // namespace usbcount
