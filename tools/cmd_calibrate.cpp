// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 calibrate: a pixel -> wavelength polynomial from a lamp's lines in
// a mean of frames, or from pixel:nm pairs the user gives.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "calibration_store.h"
#include "camera_handle.h"
#include "cli_errors.h"
#include "commands.h"
#include "grab_camera.h"
#include "grab_options.h"
#include "interrupt_guard.h"
#include "lamp_lines.h"
#include "progress_bar.h"
#include "correction_setup.h"
#include "wavelength_fit.h"

namespace cli {
namespace {

// Turns the command line into a pixel to wavelength polynomial. The options pick one source:
// pixel:nm pairs, which are fitted directly, or lamp lines, which are fitted to the mean of
// freshly grabbed frames. Both routes print the fit, throw Failure when it is not ok, and then
// pass it to SaveIfWanted, which stores it only with --save or after a yes on the terminal. The
// pairs route opens the camera too, for its pixel count and serial number. The lamp route carries
// the grab's exit status along, so lost frames still show in the final status.
struct CalibrateOptions {
  DeviceChoice device;
  std::string lamp;   // --lamp
  std::string lines;  // --lines FILE
  // Pixel first, wavelength in nm second.
  std::vector<std::pair<double, double>> pairs;
  std::size_t frames = 20;
  GrabOptions grab;  // --exposure, --gain, --offset, --timeout for the lamp's frames
  spectra::FitOptions fit;
  bool save = false;
};

// "412.3:404.66,1020.5:546.07"
std::vector<std::pair<double, double>> ParsePairs(const std::string &text) {
  std::vector<std::pair<double, double>> pairs;
  std::istringstream in(text);
  // A trailing comma adds no item, but an empty item between two commas has no colon and is
  // refused below.
  for (std::string pair; std::getline(in, pair, ',');) {
    // Splits at the first colon: "412.3:404.66" gives pixel 412.3 and 404.66 nm. A second colon
    // would stay in the wavelength text for ParseNumber to judge.
    const auto colon = pair.find(':');
    if (colon == std::string::npos) throw UsageError("--pairs takes PIXEL:NM,..., not '" + pair + "'");
    pairs.emplace_back(ParseNumber(pair.substr(0, colon), "a pixel of --pairs"),
                       ParseNumber(pair.substr(colon + 1), "a wavelength of --pairs"));
  }
  return pairs;
}

// The shared device and setting parsers see each option first; only what both decline is matched
// by name here. An option that is repeated takes its last value, except for the three sources,
// which are counted.
CalibrateOptions ParseCalibrateOptions(Arguments &args) {
  CalibrateOptions options;
  int sources = 0;
  while (!args.Empty()) {
    if (!args.AtOption()) throw UsageError("unexpected argument '" + args.TakeWord("") + "'");
    const std::string option = args.TakeOption();
    if (TakeDeviceOption(option, args, options.device) || TakeSettingOption(option, args, options.grab))
      continue;
    if (option == "--lamp") {
      // An unknown name gives an empty list, so it is refused here, before any camera is opened,
      // and LinesOf can look the name up again without a check.
      options.lamp = args.TakeValue(option);
      if (spectra::KnownLampLines(options.lamp).empty())
        throw UsageError("--lamp must be one of " + spectra::KnownLampNames() + ", not '" + options.lamp +
                         "'; give any other lamp's lines with --lines FILE");
      ++sources;
    } else if (option == "--lines") {
      options.lines = args.TakeValue(option);
      ++sources;
    } else if (option == "--pairs") {
      options.pairs = ParsePairs(args.TakeValue(option));
      ++sources;
    } else if (option == "-n" || option == "--frames") {
      options.frames = static_cast<std::size_t>(ParseInteger(args.TakeValue(option), 1, 100000, option));
    } else if (option == "--max-order") {
      options.fit.max_order = static_cast<int>(ParseInteger(args.TakeValue(option), 1, 5, option));
    } else if (option == "--max-rms") {
      options.fit.max_rms_nm = ParseNumber(args.TakeValue(option), "--max-rms");
      if (options.fit.max_rms_nm <= 0) throw UsageError("--max-rms must be above 0 nm");
    } else if (option == "--save") {
      options.save = true;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  // Counts uses, not kinds: no source gives 0, --lamp with --pairs gives 2, and --lamp given twice
  // also gives 2. All of these are refused.
  if (sources != 1) throw UsageError("give one of --lamp NAME, --lines FILE or --pairs PIXEL:NM,...");
  return options;
}

std::vector<spectra::LampLine> LinesOf(const CalibrateOptions &options) {
  if (!options.lamp.empty()) return spectra::KnownLampLines(options.lamp);
  std::ifstream in(options.lines);
  if (!in) throw Failure("cannot read '" + options.lines + "'");
  std::stringstream text;
  // An empty file inserts nothing and sets the failbit of text, but str() still returns an empty
  // string, so the parser runs on it as on any other text.
  text << in.rdbuf();
  std::string error;
  auto lines = spectra::ParseLampLines(text.str(), error);
  if (!error.empty()) throw Failure("'" + options.lines + "': " + error);
  if (lines.empty()) throw Failure("'" + options.lines + "' holds no line");
  return lines;
}

// Callers run this before they throw on a failed fit, so that the table of lines, if there is one,
// can still be read when no polynomial came out.
void PrintFit(const spectra::WavelengthFit &fit, std::size_t pixels) {
  if (!fit.lines.empty()) {
    std::printf("%10s %10s %10s %10s\n", "pixel", "nm", "fitted_nm", "residual");
    for (const auto &line : fit.lines)
      std::printf("%10.3f %10.3f %10.3f %+10.4f\n", line.pixel, line.nm, line.fitted_nm, line.residual_nm());
  }
  if (!fit.ok()) return;
  std::printf("order %d fit of %zu lines: RMS %.4f nm\n", fit.polynomial.order(), fit.lines.size(),
              fit.rms_nm);
  std::printf("coefficients (nm, c0 first): %s\n", CoefficientsText(fit.polynomial).c_str());
  // With 0 pixels, pixels - 1 would wrap round to the largest size_t, so the range is left out.
  if (pixels > 0)
    std::printf("pixel 0 at %.3f nm, pixel %zu at %.3f nm\n", fit.polynomial(0.0), pixels - 1,
                fit.polynomial(static_cast<double>(pixels - 1)));
  // Pushes the fit out before the question on stderr, so the user sees what is to be stored even
  // when stdout is buffered.
  std::fflush(stdout);
}

// Asks on the terminal; without one (a script, a pipe) nothing is read.
bool UserAgrees(const std::string &serial) {
  // Both ends are needed: stdin to read the answer and stderr to show the question, since stdout
  // may be redirected.
  if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) return false;
  std::cerr << "Store this calibration for " << serial << "? [y/N] " << std::flush;
  std::string answer;
  // End of input counts as no.
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

int SaveIfWanted(const CalibrateOptions &options, const spectra::WavelengthFit &fit,
                 const std::string &serial, const std::string &source) {
  // --save short-circuits the question. Declining is no error: the fit was printed, so the status
  // stays 0.
  if (!options.save && !UserAgrees(serial)) {
    std::cerr << "ornis64: the calibration was not stored; give --save to store it\n";
    return kExitOk;
  }
  spectra::Calibration calibration;
  calibration.serial = serial;
  calibration.polynomial = fit.polynomial;
  calibration.rms_nm = fit.rms_nm;
  calibration.lines = static_cast<int>(fit.lines.size());
  calibration.source = source;
  StoreCalibration(calibration);
  return kExitOk;
}

int CalibrateFromPairs(const CalibrateOptions &options) {
  CameraHandle camera(options.device.serial, options.device.index);
  // A negative count would turn into a huge size_t, so it is raised to 0 first.
  const auto pixels = static_cast<std::size_t>(std::max(camera.Info().pixel_count, 0));
  const spectra::WavelengthFit fit = spectra::FitPairs(options.pairs, pixels, options.fit);
  PrintFit(fit, pixels);
  if (!fit.ok()) throw Failure("no calibration: " + fit.error);
  return SaveIfWanted(options, fit, camera.Info().serial, "pairs");
}

int CalibrateFromLamp(const CalibrateOptions &options) {
  // Read before the grab, so that a bad lines file fails without waiting for frames.
  const std::vector<spectra::LampLine> lines = LinesOf(options);
  GrabOptions grabOptions = options.grab;
  grabOptions.index = options.device.index;
  grabOptions.frames = options.frames;
  InterruptGuard interrupt;
  CameraGrab grab(grabOptions, options.device.serial, {}, "");
  {
    // The inner block destroys the bar before End writes its report to stderr.
    ProgressBar progress(StderrIsTerminal());
    grab.Acquire([&](double fraction, const std::string &text) { progress.Update(fraction, text); });
  }
  const int status = grab.End(std::cerr);
  // Lost frames (3) still leave a mean to fit. Any other status, such as 130 after Ctrl-C, ends
  // here without a calibration.
  if (status != kExitOk && status != kExitSuspect) {
    std::cerr << "ornis64: no calibration: the lamp's frames were not collected\n";
    return status;
  }
  const std::vector<double> mean = grab.RunMean();
  const spectra::WavelengthFit fit = spectra::FitLampSpectrum(mean, lines, options.fit);
  PrintFit(fit, mean.size());
  if (!fit.ok()) throw Failure("no calibration: " + fit.error);
  const std::string source = options.lamp.empty() ? "lines " + options.lines : "lamp " + options.lamp;
  // SaveIfWanted returns 0 or throws, so a grab with lost frames ends with 3 even when the
  // calibration was stored.
  return WorstStatus(status, SaveIfWanted(options, fit, grab.Serial(), source));
}

}  // namespace

int RunCalibrate(Arguments &args) {
  const CalibrateOptions options = ParseCalibrateOptions(args);
  return options.pairs.empty() ? CalibrateFromLamp(options) : CalibrateFromPairs(options);
}

}  // namespace cli
