// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64: the command-line tool for ornis64 USB line cameras.
#include <algorithm>
#include <string>
#include <vector>

#include "tool_main.h"

int main(int argc, char *argv[]) {
  return cli::ToolMain(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}
