// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool's subcommands in one table, which both the dispatcher and the help
// texts read: a new subcommand is one row there (subcommands.cpp).
#pragma once

#include <string>
#include <string_view>

#include "arguments.h"

namespace cli {

struct Subcommand {
  std::string_view name;      // "set", the word that chooses it
  std::string_view synopsis;  // "set SETTING VALUE", as the overview lists it
  std::string_view summary;   // the overview's line about it
  std::string_view usage;     // what 'ornis64 NAME --help' prints
  // Reads its own arguments and returns the exit status, or throws
  // UsageError, ValueError or Failure.
  int (*run)(Arguments &args);
};

// The subcommand called `name`; null for an unknown name.
const Subcommand *FindSubcommand(std::string_view name);
// The overview that lists every subcommand ('ornis64 --help').
const std::string &MainUsage();

}  // namespace cli
