// SPDX-License-Identifier: LGPL-2.1-or-later
// Times of frames and spectra as the files both programs write show them.
#pragma once

#include <cstdint>
#include <string>

namespace utc_text {

// A time in ns since 1970 as UTC text in strftime's `format`
// ("%Y/%m/%d %H:%M:%S": "2027/01/02 12:30:00"); "" when it has no UTC date.
std::string UtcText(int64_t timeNs, const char *format);

}  // namespace utc_text
