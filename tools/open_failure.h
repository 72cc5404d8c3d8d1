// SPDX-License-Identifier: LGPL-2.1-or-later
// What the tool says when a camera cannot be opened: the library's text and
// what the user can do about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// Throws Failure for a result other than 0 of opening the camera chosen by
// `serial` (none: by index): "OPEN DEVICE: <text>", then, where it helps,
// the serial numbers there are or the cameras this process may not open.
void CheckOpen(int32_t result, const std::optional<std::string> &serial);

}  // namespace cli
