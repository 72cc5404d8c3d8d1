// SPDX-License-Identifier: LGPL-2.1-or-later
// JSON string literals for the --json outputs.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` as a quoted JSON string, with quotes, backslashes and control
// characters escaped.
std::string JsonQuoted(std::string_view text);

}  // namespace cli
