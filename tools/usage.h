// SPDX-License-Identifier: LGPL-2.1-or-later
// Help texts of the tool and of each subcommand.
#pragma once

#include <string_view>

namespace cli {

// The overview that lists every subcommand.
std::string_view MainUsage();
// The help of one subcommand; empty for an unknown name.
std::string_view SubcommandUsage(std::string_view subcommand);

}  // namespace cli
