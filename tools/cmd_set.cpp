// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 set and ornis64 save: one setting to the camera, or store them all.
#include <ornis64.h>

#include <iostream>
#include <string>

#include "camera_defaults.h"
#include "camera_session.h"
#include "camera_values.h"
#include "cli_errors.h"
#include "commands.h"
#include "exposure_limits.h"

namespace cli {
namespace {

using camera_defaults::kCommandTimeoutMs;

// One prepared command: what to send and how to report it.
struct SetCommand {
  const char *operation;  // status label, "SET GAIN"
  std::string shown;      // the value as people read it, "1.7339 V/V"
  // A plain function pointer, so the lambdas in PrepareSet must capture nothing; what they need
  // arrives through value.
  int32_t (*send)(uint32_t value);
  // Wide enough for every setting; each send narrows it to the type its library call takes.
  uint32_t value;
};

// Works on text alone and sends nothing. Each branch parses the value, throws if it is bad, and
// returns the label, the readable form and the raw value together, so the report cannot drift from
// what is sent. A new setting needs a branch here and its name in the last message.
SetCommand PrepareSet(const std::string &setting, const std::string &text) {
  if (setting == "exposure") {
    const uint32_t us = ParseExposureUs(text, "the exposure");
    return {"SET INT TIME", std::to_string(us) + " us",
            [](uint32_t v) { return ls_setinttime(v, kCommandTimeoutMs); }, us};
  }
  if (setting == "mode") {
    // No value means an unknown word, so mode is dereferenced only after the check.
    const auto mode = ParseMode(text);
    if (!mode) throw UsageError("the mode must be oneshot, trigger or free, not '" + text + "'");
    return {"SET MODE", std::string(ModeName(*mode)),
            [](uint32_t v) { return ls_setmode(static_cast<uint8_t>(v), kCommandTimeoutMs); }, *mode};
  }
  if (setting == "gain") {
    const uint16_t code = ParseGainCode(text, "the gain code");
    return {"SET GAIN", GainLabel(code),
            [](uint32_t v) { return ls_setadcpga1(static_cast<uint16_t>(v), kCommandTimeoutMs); }, code};
  }
  if (setting == "offset") {
    // The signed steps are kept for the label, while the camera gets them encoded by OffsetWord.
    const int steps = ParseOffsetSteps(text, "the offset");
    return {"SET OFFSET", OffsetLabel(steps),
            [](uint32_t v) { return ls_setadcoffset1(static_cast<uint16_t>(v), kCommandTimeoutMs); },
            OffsetWord(steps)};
  }
  if (setting == "fullscale") {
    const auto word = ParseFullScale(text);
    if (!word) throw UsageError("the full scale must be 2 or 4 (volts), not '" + text + "'");
    return {"SET FULL SCALE", FullScaleLabel(*word),
            [](uint32_t v) { return ls_setadcconfig(static_cast<uint16_t>(v), kCommandTimeoutMs); }, *word};
  }
  throw UsageError("unknown setting '" + setting + "'; choose exposure, mode, gain, offset or fullscale");
}

}  // namespace

int RunSet(Arguments &args) {
  const DeviceChoice choice = TakeDeviceOptions(args);
  const std::string setting = args.TakeWord("SETTING");
  const std::string value = args.TakeWord("VALUE");
  args.ExpectEnd();
  const SetCommand command = PrepareSet(setting, value);  // bad values fail before opening

  // The ls_ calls take no handle, so the session has to be open before them and stay alive until
  // they return.
  CameraSession session(choice);
  // The exposure takes its own path because its limits depend on the sensor type, which is known
  // only once the session is open.
  if (setting == "exposure")
    SetExposure(session.SensorType(), command.value,
                kCommandTimeoutMs);  // names the range if refused
  else
    Check(command.send(command.value), command.operation);
  // Reached only on success, since a failed Check throws; hence the fixed result 0.
  std::cout << ResultText(command.operation, 0) << " (" << command.shown << ")\n";
  return kExitOk;
}

int RunSave(Arguments &args) {
  const DeviceChoice choice = TakeDeviceOptions(args);
  // Refuses stray arguments before the session is opened, so a mistyped command stores nothing.
  args.ExpectEnd();
  CameraSession session(choice);
  Check(ls_savesettings(kCommandTimeoutMs), "SAVE SETTINGS");
  std::cout << ResultText("SAVE SETTINGS", 0) << '\n';
  return kExitOk;
}

}  // namespace cli
