// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 grab: collect frames from one camera and write them.
#include <ornis64.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "camera_session.h"
#include "camera_values.h"
#include "cli_errors.h"
#include "commands.h"
#include "exposure_limits.h"
#include "frame_averager.h"
#include "frame_collector.h"
#include "frame_formats.h"
#include "grab_outputs.h"
#include "interrupt_guard.h"
#include "loss_check.h"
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
      options.frames = static_cast<std::size_t>(ParseInteger(args.TakeValue(option), 1, kMaxFrames, option));
    } else if (option == "--seconds") {
      options.seconds = ParseSeconds(args.TakeValue(option), option);
    } else if (option == "--exposure") {
      options.exposure = static_cast<uint32_t>(
          ParseInteger(args.TakeValue(option), 0, std::numeric_limits<uint32_t>::max(), option));
    } else if (option == "--mode") {
      const std::string text = args.TakeValue(option);
      options.mode = ParseMode(text);
      if (!options.mode) throw UsageError("--mode must be oneshot, trigger or free, not '" + text + "'");
    } else if (option == "--gain") {
      options.gain = static_cast<uint16_t>(ParseInteger(args.TakeValue(option), 0, 63, option));
    } else if (option == "--offset") {
      options.offset = static_cast<int>(ParseInteger(args.TakeValue(option), -255, 255, option));
    } else if (option == "--average") {
      options.average = static_cast<std::size_t>(ParseInteger(args.TakeValue(option), 1, kMaxFrames, option));
    } else if (option == "--timeout") {
      options.timeout = ParseSeconds(args.TakeValue(option), option);
    } else if (option == "--size") {
      ParseSize(args.TakeValue(option), options);
    } else if (option == "-o" || option == "--output") {
      const std::string output = args.TakeValue(option);
      const auto format = FormatOfPath(output);
      if (!format)
        throw UsageError("cannot tell the format of '" + output + "'; name it .csv, .raw, .bin or .png");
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

// Sends the settings asked for, in the order the window program offers them.
void ApplySettings(const GrabOptions &options, uint16_t sensorType) {
  if (options.mode) Check(ls_setmode(*options.mode, kTimeoutMs), "SET MODE");
  if (options.exposure) SetExposure(sensorType, *options.exposure, kTimeoutMs);
  if (options.gain) Check(ls_setadcpga1(*options.gain, kTimeoutMs), "SET GAIN");
  if (options.offset) Check(ls_setadcoffset1(OffsetWord(*options.offset), kTimeoutMs), "SET OFFSET");
}

uint8_t CurrentMode(const GrabOptions &options) {
  if (options.mode) return *options.mode;
  uint8_t mode = 0;
  Check(ls_getmode(&mode, kTimeoutMs), "GET MODE");
  return mode & 3;
}

// The camera's exposure: the one given, else the one it has (0 when it
// cannot be read).
uint32_t Exposure(const GrabOptions &options) {
  if (options.exposure) return *options.exposure;
  uint32_t exposure = 0;
  ls_getinttime(&exposure, kTimeoutMs);
  return exposure;
}

// Long enough for one integration and its readout, with room to spare.
double DefaultTimeout(uint32_t exposureUs) { return 5.0 + 2.0 * exposureUs / 1e6; }

void PrintSummary(const CollectResult &result, const FrameAverager &averager, std::size_t average) {
  const double seconds = result.seconds > 0 ? result.seconds : 1e-9;
  char line[256];
  std::snprintf(line, sizeof line,
                "%zu frame%s in %.2f s: %.1f frames/s, %s/s; %s held in the library's buffer "
                "at the stop%s",
                result.frames, result.frames == 1 ? "" : "s", result.seconds, result.frames / seconds,
                FormatSize(static_cast<int64_t>(result.bytes / seconds)).c_str(),
                FormatSize(result.heldBytes).c_str(), result.signal != 0 ? " (interrupted)" : "");
  std::cerr << line;
  if (averager.LeftOver() > 0)
    std::cerr << "; " << averager.LeftOver() << " frame" << (averager.LeftOver() == 1 ? "" : "s")
              << " left over, fewer than --average " << average << ", not written";
  std::cerr << '\n';
  if (!result.loss.empty()) std::cerr << "ornis64: warning: frames were lost: " << result.loss << '\n';
}

// The exit status of a finished collection, with its reason on standard
// error. What came before a failure is written, but the run still failed.
int EndOfRun(const CollectResult &result, bool outputsWhole, std::size_t rowsWritten) {
  const bool nothing = rowsWritten == 0;
  if (!result.error.empty()) {
    std::cerr << "ornis64: " << result.error << '\n';
    if (nothing) std::cerr << "ornis64: nothing written\n";
    return kExitFailure;
  }
  if (!outputsWhole || result.outputsGone) return kExitFailure;
  if (result.signal != 0) return kExitSignalBase + result.signal;
  if (nothing) {
    std::cerr << "ornis64: "
              << (result.frames == 0 ? "no frame was collected; nothing written"
                                     : "fewer frames than --average came; nothing written")
              << '\n';
    return kExitFailure;
  }
  return result.loss.empty() ? kExitOk : kExitSuspect;
}

// After anything short of a clean run, says what became of every file.
void ReportOutcomes(const GrabOutputs &outputs) {
  for (const std::string &line : outputs.Outcomes()) std::cerr << "ornis64: " << line << '\n';
}

}  // namespace

int RunGrab(Arguments &args) {
  const GrabOptions options = ParseGrabOptions(args);
  // From here on Ctrl-C or SIGTERM ends the collection, not the program.
  InterruptGuard interrupt;
  // A file-size limit then fails the write like a full disk instead of
  // killing the tool with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);

  CameraSession session(options.device);
  if (session.PacketLength() <= 0) throw Failure("the camera reports no frame length");
  const std::size_t frameValues = static_cast<std::size_t>(session.PacketLength()) / 2;
  const std::size_t pixels =
      session.PixelCount() > 0 ? std::min<std::size_t>(session.PixelCount(), frameValues) : frameValues;
  if (options.exposure) CheckExposure(session.SensorType(), *options.exposure);

  // Every output is opened before the camera does anything, so a path that
  // cannot take its file costs no acquisition.
  OutputShape shape;
  shape.pixels = pixels;
  shape.averaged = options.average > 1;
  shape.pngWidth = options.width;
  shape.pngHeight = options.height;
  GrabOutputs outputs(options.outputs, shape);

  // Only frames taken with these settings belong to the grab: stop, apply,
  // then empty the camera's FIFO and the library's before the start.
  uint8_t mode = 0;
  uint32_t exposure = 0;
  try {
    Check(ls_setstate(0, kTimeoutMs), "SET STATE");
    ApplySettings(options, session.SensorType());
    mode = CurrentMode(options);
    exposure = Exposure(options);
    EmptyBuffers(session.PacketLength());
  } catch (const Failure &failure) {
    outputs.Finish();
    std::cerr << "ornis64: " << failure.what() << '\n';
    ReportOutcomes(outputs);
    return kExitFailure;
  }

  CollectPlan plan;
  plan.frameBytes = session.PacketLength();
  plan.oneShot = mode == 0;
  plan.frames = options.frames;
  plan.seconds = options.seconds;
  plan.noFrameTimeout = options.timeout ? *options.timeout : DefaultTimeout(exposure);
  plan.probeAfter = std::min(plan.noFrameTimeout, 1.0 + 2.0 * exposure / 1e6);
  if (mode == 2 && exposure > 0) plan.framePeriodUs = FramePeriodUs(exposure, session.PixelCount());

  FrameAverager averager(pixels, options.average);
  ProgressBar progress(StderrIsTerminal());
  const CollectResult result = CollectFrames(
      plan,
      [&](std::span<const uint8_t> frame) { return !averager.Add(frame) || outputs.Put(averager.Row()); },
      progress);
  PrintSummary(result, averager, options.average);

  const std::vector<std::string> failures = outputs.Finish();
  for (const std::string &failure : failures) std::cerr << "ornis64: " << failure << '\n';
  const int status = EndOfRun(result, failures.empty(), outputs.RowsWritten());
  if (status != kExitOk && status != kExitSuspect) ReportOutcomes(outputs);
  return status;
}

}  // namespace cli
