// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 grab: collect frames from one camera and write them.
#include <ornis64.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "camera_session.h"
#include "camera_values.h"
#include "cli_errors.h"
#include "commands.h"
#include "frame_collector.h"
#include "frame_output.h"
#include "frame_store.h"
#include "png_plot.h"
#include "progress_bar.h"

namespace cli {
namespace {

struct GrabOptions {
  DeviceChoice device;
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
  std::vector<std::string> outputs;  // none: CSV on standard output
};

void ParseSize(const std::string &text, GrabOptions &options) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw UsageError("--size must be WIDTHxHEIGHT, not '" + text + "'");
  options.width = static_cast<int>(ParseInteger(text.substr(0, x), 64, 8192, "the PNG width"));
  options.height = static_cast<int>(ParseInteger(text.substr(x + 1), 64, 8192, "the PNG height"));
}

GrabOptions ParseGrabOptions(Arguments &args) {
  GrabOptions options;
  constexpr int64_t kMaxFrames = 100000000;
  while (!args.Empty()) {
    if (!args.AtOption()) throw UsageError("unexpected argument '" + args.TakeWord("") + "'");
    const std::string option = args.TakeOption();
    if (TakeDeviceOption(option, args, options.device)) continue;
    if (option == "-n" || option == "--frames") {
      options.frames =
          static_cast<std::size_t>(ParseInteger(args.TakeValue(option), 1, kMaxFrames, option));
    } else if (option == "--seconds") {
      options.seconds = ParseSeconds(args.TakeValue(option), option);
    } else if (option == "--exposure") {
      options.exposure = static_cast<uint32_t>(
          ParseInteger(args.TakeValue(option), 0, std::numeric_limits<uint32_t>::max(), option));
    } else if (option == "--mode") {
      const std::string text = args.TakeValue(option);
      options.mode = ParseMode(text);
      if (!options.mode)
        throw UsageError("--mode must be oneshot, trigger or free, not '" + text + "'");
    } else if (option == "--gain") {
      options.gain = static_cast<uint16_t>(ParseInteger(args.TakeValue(option), 0, 63, option));
    } else if (option == "--offset") {
      options.offset = static_cast<int>(ParseInteger(args.TakeValue(option), -255, 255, option));
    } else if (option == "--average") {
      options.average =
          static_cast<std::size_t>(ParseInteger(args.TakeValue(option), 1, kMaxFrames, option));
    } else if (option == "--timeout") {
      options.timeout = ParseSeconds(args.TakeValue(option), option);
    } else if (option == "--size") {
      ParseSize(args.TakeValue(option), options);
    } else if (option == "-o" || option == "--output") {
      const std::string output = args.TakeValue(option);
      const auto format = FormatOfPath(output);
      if (!format)
        throw UsageError("cannot tell the format of '" + output +
                         "'; name it .csv, .raw, .bin or .png");
      if (*format == OutputFormat::Png && !PngPlotAvailable())
        throw Failure("PNG output is not available: this ornis64 was built without Qt Charts");
      options.outputs.push_back(output);
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  if (options.frames && options.seconds) throw UsageError("give either -n or --seconds, not both");
  if (!options.frames && !options.seconds) options.frames = options.average;
  if (options.outputs.empty()) options.outputs.push_back("-");
  return options;
}

// A long acquisition should not end in a folder that cannot take the file.
void CheckWritable(const std::string &output) {
  if (output == "-") return;
  const std::filesystem::path parent = std::filesystem::path(output).parent_path();
  const std::string folder = parent.empty() ? "." : parent.string();
  if (access(folder.c_str(), W_OK) != 0)
    throw Failure("cannot write into '" + folder + "': " + std::strerror(errno));
}

// Sends the settings asked for, in the order the window program offers them.
void ApplySettings(const GrabOptions &options) {
  if (options.mode) Check(ls_setmode(*options.mode, kTimeoutMs), "SET MODE");
  if (options.exposure) Check(ls_setinttime(*options.exposure, kTimeoutMs), "SET INT TIME");
  if (options.gain) Check(ls_setadcpga1(*options.gain, kTimeoutMs), "SET GAIN");
  if (options.offset)
    Check(ls_setadcoffset1(OffsetWord(*options.offset), kTimeoutMs), "SET OFFSET");
}

uint8_t CurrentMode(const GrabOptions &options) {
  if (options.mode) return *options.mode;
  uint8_t mode = 0;
  Check(ls_getmode(&mode, kTimeoutMs), "GET MODE");
  return mode & 3;
}

// Long enough for one integration and its readout, with room to spare.
double DefaultTimeout(const GrabOptions &options) {
  uint32_t exposure = options.exposure.value_or(0);
  if (!options.exposure) ls_getinttime(&exposure, kTimeoutMs);  // 0 when unreadable
  return 5.0 + 2.0 * exposure / 1e6;
}

void WriteOutput(const std::string &output, const GrabOptions &options, const FrameStore &store) {
  if (store.Columns().empty()) throw Failure("no frame was collected; nothing written");
  const OutputFormat format = FormatOfPath(output).value_or(OutputFormat::Csv);
  if (format == OutputFormat::Png) {
    WritePlotPng(output, store.Columns().back(), options.width, options.height);
    return;
  }
  if (output == "-") {
    WriteCsv(std::cout, store);
    std::cout.flush();
    if (!std::cout) throw Failure("cannot write to standard output");
    return;
  }
  std::ofstream file(output, std::ios::binary);
  if (!file) throw Failure("cannot open '" + output + "' for writing");
  if (format == OutputFormat::Csv)
    WriteCsv(file, store);
  else
    WriteRaw(file, store);
  file.close();
  if (!file) throw Failure("cannot write '" + output + "'");
}

void PrintSummary(const CollectResult &result) {
  const double seconds = result.seconds > 0 ? result.seconds : 1e-9;
  char line[256];
  std::snprintf(line, sizeof line,
                "%zu frame%s in %.2f s: %.1f frames/s, %s/s; %s held in the library's buffer "
                "at the stop%s",
                result.frames, result.frames == 1 ? "" : "s", result.seconds,
                result.frames / seconds,
                FormatSize(static_cast<int64_t>(result.bytes / seconds)).c_str(),
                FormatSize(result.heldBytes).c_str(), result.interrupted ? " (interrupted)" : "");
  std::cerr << line << '\n';
}

}  // namespace

int RunGrab(Arguments &args) {
  const GrabOptions options = ParseGrabOptions(args);
  for (const std::string &output : options.outputs) CheckWritable(output);

  CameraSession session(options.device);
  const std::size_t frameValues = static_cast<std::size_t>(session.PacketLength()) / 2;
  const std::size_t pixels = session.PixelCount() > 0
                                 ? std::min<std::size_t>(session.PixelCount(), frameValues)
                                 : frameValues;
  if (session.PacketLength() <= 0) throw Failure("the camera reports no frame length");

  ApplySettings(options);
  CollectPlan plan;
  plan.frameBytes = session.PacketLength();
  plan.oneShot = CurrentMode(options) == 0;
  plan.frames = options.frames;
  plan.seconds = options.seconds;
  plan.noFrameTimeout = options.timeout ? *options.timeout : DefaultTimeout(options);

  FrameStore store(pixels, options.average);
  ProgressBar progress(StderrIsTerminal());
  const CollectResult result = CollectFrames(plan, store, progress);
  PrintSummary(result);
  if (store.Columns().empty() && !result.error.empty()) throw Failure(result.error);
  for (const std::string &output : options.outputs) WriteOutput(output, options, store);
  // What came before a failure is written, but the run still failed.
  if (!result.error.empty()) throw Failure(result.error);
  return kExitOk;
}

}  // namespace cli
