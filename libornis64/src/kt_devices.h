// Device table queries that other command families need, and discovery,
// opening and closing of cameras.
#pragma once

#include <cstdint>

namespace kt {

class Library;

// bcdDevice of a table entry as recorded at enumeration; 0 for a bad index.
uint16_t device_mcu1_version(int32_t index);

// Close steps: stop and free the reader (no transfer left in flight), free the FIFO with its data, release
// interface 0 and close the handle. Returns 0 or the libusb code of the
// release (the device is closed in either case).
int32_t close_device(Library &lib);

// Releases every entry's device reference and empties the table.
void clear_table(Library &lib);

// Closes any open device and rebuilds the table from the USB device list.
// Returns the number of entries.
int32_t enumerate_devices(Library &lib);

// Closes any open device, then opens the entry, claims interface 0, creates
// the FIFO and starts the reader. Fails with LIBUSB_ERROR_NO_MEM, nothing
// left open, when the FIFO, the transfer buffer or the thread cannot be had.
int32_t open_device_by_index(Library &lib, int32_t index);
// Null or "" matches an empty serial number; the match is exact.
int32_t open_device_by_serial(Library &lib, const char *serial);

enum class DeviceText { Manufacturer, Product, SerialNumber };
// The entry's text, or "" for an index outside the table. Never null.
const char *device_text(const Library &lib, int32_t index, DeviceText which);

}  // namespace kt
