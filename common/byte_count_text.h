// SPDX-License-Identifier: LGPL-2.1-or-later
// How the programs show a number of bytes (a data rate, the library's
// buffer): the same text in the window's status bar and the tool's summary.
#pragma once

#include <cstdint>
#include <string>

namespace byte_count_text {

// "1024 Bytes", "1.00 KB", "2.00 MB", "2.10 GB": K is 1024, M is 1,024,000
// (1000 K) and G is 1,024,000,000; a unit is used only above its size.
// Independent of the locale: the decimal mark is always a point.
std::string FormatSize(int64_t bytes);

}  // namespace byte_count_text
