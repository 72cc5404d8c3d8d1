// The caller's side of the pixel stream: taking data from the FIFO of the
// open device, waiting for it, the measured rate and the transfer length.
#pragma once

#include <cstdint>

namespace kt {

class Library;

int32_t pipe_get(Library &lib, void *buffer, int32_t length);
int32_t pipe_wait(Library &lib, int32_t timeout_ms);
uint32_t pipe_rate(const Library &lib);
// Refuses a length of 0 or below (no transfer buffer of that size exists)
// and any change while a device is open.
int32_t set_packet_length(Library &lib, int32_t length);

}  // namespace kt
