/*
 * Serves the stream calls from the FIFO and reader held in Library, answering 0 while the one
 * needed is absent.
 */
#include "kt_pipe.h"

#include <libusb.h>

#include "kt_library.h"
#include "ornis64.h"

namespace kt {

int32_t pipe_get(Library &lib, void *buffer, int32_t length) {
  if (!lib.fifo) return 0;
  // A length of 0 or below takes nothing and asks how much is waiting, so the buffer may be null.
  if (length <= 0) return lib.fifo->Available();
  if (buffer == nullptr) return 0;
  const int32_t taken = lib.fifo->Read(static_cast<uint8_t *>(buffer), length);
  // Only a read that freed space can help a reader waiting for room.
  if (taken > 0 && lib.reader) lib.reader->RoomMade();
  return taken;
}

int32_t pipe_wait(Library &lib, int32_t timeout_ms) {
  if (!lib.fifo) return 0;
  return lib.fifo->WaitForData(timeout_ms);
}

uint32_t pipe_rate(const Library &lib) { return lib.reader ? lib.reader->Rate() : 0; }

int32_t set_packet_length(Library &lib, int32_t length) {
  if (lib.table.CurrentIndex >= 0) return KT_ERR_DEVICE_ACTIVE;
  if (length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  lib.packet_length = length;
  return 0;
}

}  // namespace kt
