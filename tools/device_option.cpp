// SPDX-License-Identifier: LGPL-2.1-or-later
#include <limits>

#include "commands.h"

namespace cli {

bool TakeDeviceOption(const std::string &option, Arguments &args, DeviceChoice &choice) {
  if (option == "--serial") {
    choice.serial = args.TakeValue(option);
    return true;
  }
  if (option == "--index") {
    choice.index = static_cast<int32_t>(
        ParseInteger(args.TakeValue(option), 0, std::numeric_limits<int32_t>::max(), "--index"));
    return true;
  }
  return false;
}

}  // namespace cli
