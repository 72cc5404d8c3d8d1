// SPDX-License-Identifier: LGPL-2.1-or-later
#include <algorithm>
#include <limits>

#include "commands.h"

namespace cli {

// Both options would name a camera; which one the user meant is not ours to
// guess.
bool TakeDeviceOption(const std::string &option, Arguments &args, DeviceChoice &choice) {
  // Only the mix of the two options is refused; a repeated --serial or --index replaces the
  // earlier value.
  if (option == "--serial") {
    if (choice.indexGiven) throw UsageError("give either --serial or --index, not both");
    choice.serial = args.TakeValue(option);
    return true;
  }
  if (option == "--index") {
    if (choice.serial) throw UsageError("give either --serial or --index, not both");
    choice.index = static_cast<int32_t>(
        ParseInteger(args.TakeValue(option), 0, std::numeric_limits<int32_t>::max(), "--index"));
    // Index 0 is a valid choice, so the number alone cannot show whether the option was given.
    choice.indexGiven = true;
    return true;
  }
  return false;
}

// Device options are tried before `flags`. A flag that is not given leaves its bool untouched, so
// the caller must initialise it; a repeated flag just sets it again.
DeviceChoice TakeDeviceOptions(Arguments &args, std::initializer_list<FlagOption> flags) {
  DeviceChoice choice;
  while (args.AtOption()) {
    const std::string option = args.TakeOption();
    if (TakeDeviceOption(option, args, choice)) continue;
    const auto flag =
        std::find_if(flags.begin(), flags.end(), [&](const FlagOption &f) { return option == f.name; });
    if (flag == flags.end()) throw UsageError("unknown option " + option);
    *flag->given = true;
  }
  return choice;
}

}  // namespace cli
