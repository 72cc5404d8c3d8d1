// SPDX-License-Identifier: LGPL-2.1-or-later
// The values both programs give the library for every camera they open: the
// size of the library's frame FIFO and the time a command may take.
#pragma once

#include <cstdint>

namespace camera_defaults {

// Bytes of the library's frame FIFO (ls_initialize).
inline constexpr int32_t kPipeSize = 2048000;

// Milliseconds a control command may take before the library gives up.
inline constexpr uint32_t kCommandTimeoutMs = 1000;

}  // namespace camera_defaults
