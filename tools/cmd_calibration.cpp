// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 calibration show|set|clear: the stored calibration of a camera.
#include <cmath>
#include <cstdio>
#include <iostream>

#include "calibration_store.h"
#include "camera_handle.h"
#include "cli_errors.h"
#include "commands.h"
#include "correction_setup.h"

namespace cli {
namespace {

// The serial number given, else the one of the camera at the index.
std::string SerialOf(const DeviceChoice &device) {
  // With a serial number given no camera is opened, so a stored calibration can be shown, set or
  // cleared while the camera is unplugged.
  if (device.serial) return *device.serial;
  CameraHandle camera(std::nullopt, device.index);
  return camera.Info().serial;
}

int Show(const std::string &serial) {
  std::string error;
  std::string path;
  // An empty result has two causes, told apart by error: text in it means the read failed, no text
  // means nothing is stored.
  const auto calibration = spectra::CalibrationStore::ForThisUser().Load(serial, error, &path);
  if (!calibration) {
    if (!error.empty()) throw Failure("the calibration of " + serial + " cannot be read: " + error);
    throw Failure("no calibration for " + serial);
  }
  std::cout << "file " << path << '\n' << spectra::FormatCalibration(*calibration);
  return kExitOk;
}

// RunCalibration calls this with an empty serial when the number of words is wrong. The count
// check must therefore stay first, so that it throws before the serial is used.
int Set(const std::string &serial, const std::vector<std::string> &words) {
  if (words.size() < 2 || words.size() > 6)
    throw UsageError("'calibration set' takes 2 to 6 coefficients (c0 c1 ... in nm), not " +
                     std::to_string(words.size()));
  spectra::Calibration calibration;
  calibration.serial = serial;
  for (const std::string &word : words)
    calibration.polynomial.coefficients.push_back(ParseNumber(word, "a coefficient"));
  // Index 1 exists because at least two words were required. c1 = 0 is refused only at order 1, as
  // in "500 0"; with higher terms, as in "500 0 0.001", the wavelength still changes from pixel to
  // pixel.
  if (calibration.polynomial.coefficients[1] == 0 && calibration.polynomial.order() == 1)
    throw UsageError("a calibration with c1 = 0 gives every pixel the same wavelength");
  // There was no fit, so rms_nm and lines keep their defaults.
  calibration.source = "set";
  StoreCalibration(calibration);
  return kExitOk;
}

int Clear(const std::string &serial) {
  std::string error;
  if (!spectra::CalibrationStore::ForThisUser().Clear(serial, error))
    throw Failure("cannot clear the calibration of " + serial + ": " + error);
  std::cerr << "cleared the calibration of " << serial << '\n';
  return kExitOk;
}

}  // namespace

// Device options may stand before, between or after the words. The first word is the action and
// the rest are kept as coefficients, which only set accepts.
int RunCalibration(Arguments &args) {
  DeviceChoice device;
  std::string action;
  std::vector<std::string> words;
  while (!args.Empty()) {
    if (args.AtOption()) {
      const std::string option = args.TakeOption();
      if (!TakeDeviceOption(option, args, device)) throw UsageError("unknown option " + option);
    } else if (action.empty()) {
      action = args.TakeWord("show, set or clear");
    } else {
      words.push_back(args.TakeWord("a coefficient"));
    }
  }
  if (action != "show" && action != "set" && action != "clear")
    throw UsageError(action.empty() ? "give show, set or clear" : "unknown action '" + action + "'");
  if (action != "set" && !words.empty()) throw UsageError("unexpected argument '" + words.front() + "'");
  if (action == "set") {
    // Checked before the camera is asked for its serial number.
    if (words.size() < 2 || words.size() > 6) return Set("", words);
    // SerialOf may open the camera, so it runs only once the number of coefficients is known to be
    // right.
    return Set(SerialOf(device), words);
  }
  const std::string serial = SerialOf(device);
  return action == "show" ? Show(serial) : Clear(serial);
}

}  // namespace cli
