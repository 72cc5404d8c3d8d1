/*
 * Stores the transfer sizes in the shared library state, raising those below the minimum.
 */
#include <algorithm>

#include "kt_library.h"
#include "ornis64.h"

namespace {
constexpr int32_t kMinPipeSize = 1048576;
constexpr int32_t kMinPacketLength = 256;
}  // namespace

extern "C" void ls_initialize(int32_t pipesize, int32_t packetlength) {
  kt::Library &lib = kt::library();
  // A request of 0 or a negative size ends up as the minimum.
  lib.pipe_size = std::max(pipesize, kMinPipeSize);
  lib.packet_length = std::max(packetlength, kMinPacketLength);
}
