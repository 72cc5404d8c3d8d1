// SPDX-License-Identifier: LGPL-2.1-or-later
// The values both programs give the library for every camera they open: the
// size of the library's frame FIFO, the time a command may take and the
// sensor size assumed until the camera tells its own.
#pragma once

#include <cstdint>

namespace camera_defaults {

// Bytes of the library's frame FIFO (ls_initialize).
inline constexpr int32_t kPipeSize = 2048000;

// Milliseconds a control command may take before the library gives up.
inline constexpr uint32_t kCommandTimeoutMs = 1000;

// Pixels of the sensor assumed before the camera is asked (two bytes each
// make the packet length assumed until the camera tells its own).
inline constexpr uint16_t kPixelCount = 2048;

}  // namespace camera_defaults
