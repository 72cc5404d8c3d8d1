// Internal helpers shared by the libusb front end's source files.
#pragma once

#include <libusb.h>

#include <chrono>
#include <cstdint>

namespace vcam {

// The context that NULL stands for, or ctx itself.
libusb_context *resolve_context(libusb_context *ctx);

// Collects the bulk transfers of the context's handles that have ended by
// now; returns when more may end. The events mutex must not be held.
std::chrono::steady_clock::time_point collect_bulk(libusb_context *ctx);
// At libusb_close: records transfers still in flight as misuse, cancels
// them and marks their pending callbacks.
void close_transfers(libusb_device_handle *h);
// At libusb_release_interface: records transfers still in flight as misuse.
void note_release(libusb_device_handle *h);
void note_claim(libusb_device_handle *h);

// libusb_control_transfer without going through the exported symbol.
int control_transfer(libusb_device_handle *h, uint8_t request_type, uint8_t request, uint16_t value,
                     uint16_t index, unsigned char *data, uint16_t length, unsigned timeout);

}  // namespace vcam
