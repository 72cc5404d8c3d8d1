// The timeouts the guest program passed with its vendor control transfers.
// A timeout never crosses the wire, so the guest records it on its way into
// Debian's libusb (the program's libusb_control_transfer forwards every call
// unchanged) and the wire log of the side channel is completed with it.
#pragma once

#include <cstddef>

namespace realstack {

void clear_control_timeouts();
// Timeout of the i-th vendor control transfer since the last clear; 0 when
// there was none.
unsigned control_timeout(size_t i);

}  // namespace realstack
