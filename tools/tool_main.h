// SPDX-License-Identifier: LGPL-2.1-or-later
// The whole tool behind main(): picks the subcommand, runs it and turns its
// outcome into the exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

// `words` are the arguments after the program name. Returns the exit status.
int ToolMain(std::vector<std::string> words);

}  // namespace cli
