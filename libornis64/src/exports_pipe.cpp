/*
 * Forwards reading, waiting, rate and packet length calls for the pixel pipe to the kt functions,
 * all on the same shared library state.
 */
#include "kt_library.h"
#include "kt_pipe.h"
#include "ornis64.h"

extern "C" int32_t ls_getpipe(void *buffer, int32_t length) {
  return kt::pipe_get(kt::library(), buffer, length);
}

extern "C" int32_t ls_waitforpipe(int32_t timeout_ms) {
  return kt::pipe_wait(kt::library(), timeout_ms);
}

extern "C" uint32_t ls_getfps(void) { return kt::pipe_rate(kt::library()); }

extern "C" int32_t ls_setpacketlength(int32_t packetlength) {
  return kt::set_packet_length(kt::library(), packetlength);
}
