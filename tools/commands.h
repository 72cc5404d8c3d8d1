// SPDX-License-Identifier: LGPL-2.1-or-later
// The subcommands, each listed in the table of subcommands.cpp. Each reads
// its own arguments and returns the exit status, or throws UsageError,
// ValueError or Failure.
#pragma once

#include <initializer_list>

#include "arguments.h"
#include "camera_session.h"
#include "cli_errors.h"

namespace cli {

int RunList(Arguments &args);
int RunInfo(Arguments &args);
int RunGrab(Arguments &args);
int RunSet(Arguments &args);
int RunSave(Arguments &args);
int RunI2c(Arguments &args);
int RunCalibrate(Arguments &args);
int RunCalibration(Arguments &args);

// Takes the value of --serial or --index into `choice`; false for any other
// option.
bool TakeDeviceOption(const std::string &option, Arguments &args, DeviceChoice &choice);

// An option without a value that a subcommand takes beside the device
// options: {"--json", &json} sets json when given.
struct FlagOption {
  const char *name;
  bool *given;
};

// Reads the options before the first word: the device options and `flags`;
// any other option is a UsageError. The words that follow stay in `args`.
DeviceChoice TakeDeviceOptions(Arguments &args, std::initializer_list<FlagOption> flags = {});

}  // namespace cli
