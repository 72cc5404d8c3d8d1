// SPDX-License-Identifier: LGPL-2.1-or-later
// The command line of `ornis64 grab`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "calibration_store.h"
#include "corrections.h"
#include "frame_formats.h"

namespace cli {

struct GrabOptions {
  std::vector<std::string> serials;  // several: one grab per camera, side by side
  int32_t index = 0;                 // without --serial
  std::optional<std::size_t> frames;
  std::optional<double> seconds;
  std::optional<uint32_t> exposure;
  std::optional<uint8_t> mode;
  std::optional<uint16_t> gain;
  std::optional<int> offset;
  std::size_t average = 1;
  std::optional<double> timeout;
  int width = 800;
  int height = 480;
  std::vector<std::string> outputs;    // "-": CSV on standard output
  std::optional<OutputFormat> format;  // --format: every output in it
  bool header = false;                 // CSV: settings and wavelength row
  spectra::Quantity quantity = spectra::Quantity::kCounts;
  // --dark or --reference: the run's mean is stored as that frame.
  std::optional<spectra::FrameKind> store;
};

// Takes --exposure, --gain, --offset or --timeout into `options`: the
// settings a grab sends and its wait for a frame, which calibrate takes
// too; false for any other option.
bool TakeSettingOption(const std::string &option, Arguments &args, GrabOptions &options);

// Throws UsageError for bad arguments (and Failure for a PNG output that
// this build cannot write).
GrabOptions ParseGrabOptions(Arguments &args);

// The output of one of several cameras: the serial number goes before the
// extension ("run.csv" of VC000001: "run-VC000001.csv").
std::string OutputPathFor(const std::string &path, const std::string &serial);

}  // namespace cli
