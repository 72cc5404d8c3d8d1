// SPDX-License-Identifier: LGPL-2.1-or-later
#include "grab_camera.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "camera_values.h"
#include "cli_errors.h"
#include "exposure_limits.h"
#include "plot_caption.h"
#include "correction_setup.h"
#include "stream_loss.h"

namespace cli {
namespace {

// Long enough for one integration and its readout, with room to spare.
double DefaultTimeout(uint32_t exposureUs) { return 5.0 + 2.0 * exposureUs / 1e6; }

// The exit status of a finished collection, with its reason. What came
// before a failure is written, but the run still failed.
int EndOfRun(const CollectResult &result, bool outputsWhole, std::size_t rowsWritten,
             std::vector<std::string> &reasons) {
  // The order of the checks decides which status wins. A collection error comes first, then failed
  // outputs, then a signal, then an empty result; lost frames matter only when all else went well.
  // An interrupted run whose outputs also failed therefore returns kExitFailure, not the signal
  // status.
  const bool nothing = rowsWritten == 0;
  if (!result.error.empty()) {
    reasons.push_back(result.error);
    if (nothing) reasons.push_back("nothing written");
    return kExitFailure;
  }
  if (!outputsWhole || result.outputsGone) return kExitFailure;
  if (result.signal != 0) return kExitSignalBase + result.signal;
  if (nothing) {
    // With --average 10 and 7 frames collected no group fills, so frames came but no row was
    // written.
    reasons.push_back(result.frames == 0 ? "no frame was collected; nothing written"
                                         : "fewer frames than --average came; nothing written");
    return kExitFailure;
  }
  return result.loss.empty() ? kExitOk : kExitSuspect;
}

}  // namespace

// Nothing is opened here. Acquire does the work and keeps its outcome, and End reports it
// afterwards.
CameraGrab::CameraGrab(const GrabOptions &options, std::optional<std::string> serial,
                       std::vector<std::string> outputs, std::string label)
    : options_(options), serial_(std::move(serial)), paths_(std::move(outputs)), label_(std::move(label)) {}

CameraGrab::~CameraGrab() = default;

void CameraGrab::Open() {
  camera_ = std::make_unique<CameraHandle>(serial_, options_.index);
  const ornis64_info &info = camera_->Info();
  // Checked before the cast to an unsigned size, where a negative count would turn into a huge
  // one.
  if (info.pixel_count <= 0) throw Failure("the camera reports no frame length");
  const auto pixels = static_cast<std::size_t>(info.pixel_count);
  // A value outside the known range is refused before any output is opened.
  if (options_.exposure) CheckExposure(info.sensor_type, *options_.exposure);

  // Every output is opened before the camera does anything, so a path that
  // cannot take its file costs no acquisition.
  OutputShape shape;
  shape.pixels = pixels;
  shape.averaged = options_.average > 1;
  shape.framesPerRow = options_.average;
  shape.pngWidth = options_.width;
  shape.pngHeight = options_.height;
  shape.csvHeader = options_.header;
  shape.format = options_.format;
  // Set before the construction, which may throw: from here on End no longer claims that every
  // file was left as it was.
  outputsTried_ = true;
  outputs_ = std::make_unique<GrabOutputs>(paths_, shape);
  averager_ = std::make_unique<FrameAverager>(pixels, options_.average);
}

// Sends the settings asked for, in the order the window program offers them.
void CameraGrab::Apply() {
  // Only settings that were given are sent; the others keep what the camera has. A failure part
  // way leaves the earlier ones in effect.
  ornis64_camera *camera = camera_->Get();
  if (options_.mode) Check(ornis64_set_mode(camera, *options_.mode), "SET MODE");
  if (options_.exposure) {
    CheckExposureResult(camera_->Info().sensor_type, ornis64_set_exposure(camera, *options_.exposure));
  }
  if (options_.gain) Check(ornis64_set_gain(camera, *options_.gain), "SET GAIN");
  if (options_.offset) Check(ornis64_set_offset(camera, OffsetWord(*options_.offset)), "SET OFFSET");
}

// Needs Open first, since it uses both the camera and the outputs. The settings are read back
// after Apply, so values that were not given are known too, and the stored frames are looked up by
// what the camera reports.
CollectPlan CameraGrab::Prepare() {
  Apply();
  ornis64_camera *camera = camera_->Get();
  uint8_t mode = 0;
  uint32_t exposure = 0;
  uint16_t gain = 0;
  uint16_t offset = 0;
  Check(ornis64_get_mode(camera, &mode), "GET MODE");
  Check(ornis64_get_exposure(camera, &exposure), "GET INT TIME");
  Check(ornis64_get_gain(camera, &gain), "GET GAIN");
  Check(ornis64_get_offset(camera, &offset), "GET OFFSET");
  settings_ = {exposure, gain, OffsetSteps(offset)};
  SetUpSpectrum(mode);
  CollectPlan plan;
  plan.frames = options_.frames;
  plan.seconds = options_.seconds;
  // The default grows with the exposure read back: 10000 µs gives 5.02 s and 1000000 µs gives 7 s.
  plan.noFrameTimeout = options_.timeout ? *options_.timeout : DefaultTimeout(exposure);
  return plan;
}

// Standard exceptions end here as a stored message and status, so End can report them later.
// `result_` is set only when CollectFrames returns; a Failure during the collection itself arrives
// inside that result, not in the handlers below.
void CameraGrab::Acquire(const ProgressHandler &progress) {
  try {
    Open();
    const CollectPlan plan = Prepare();
    FrameAverager &averager = *averager_;
    GrabOutputs &outputs = *outputs_;
    result_ = CollectFrames(
        camera_->Get(), plan,
        [&](std::span<const uint8_t> frame, const ornis64_frame &record) {
          // False stops the collection, so a frame that completes no row must give true. With
          // --average 4, frames 1 to 3 return true without a Put, and frame 4 writes the mean
          // together with its own record.
          return !averager.Add(frame) || outputs.Put(averager.Row(), record);
        },
        progress);
  } catch (const ValueError &error) {
    setupFailure_ = error.what();
    setupStatus_ = kExitUsage;
  } catch (const std::exception &error) {
    setupFailure_ = error.what();
    setupStatus_ = kExitFailure;
  }
}

// Must run after `settings_` is filled and before the collection starts, because the outputs get
// their description of the run here.
void CameraGrab::SetUpSpectrum(uint8_t mode) {
  const ornis64_info &info = camera_->Info();
  SpectrumContext context;
  // Stored calibrations and frames are looked up only if something will use them, so a plain CSV,
  // raw or PNG grab of counts gives no warnings about missing ones.
  const bool wanted = options_.header || options_.quantity != spectra::Quantity::kCounts ||
                      std::any_of(paths_.begin(), paths_.end(), [&](const std::string &path) {
                        // --format overrides every path's extension. A path without a known format
                        // compares unequal to both and asks for nothing.
                        const auto format = options_.format ? options_.format : FormatOfPath(path);
                        return format == OutputFormat::Nexus || format == OutputFormat::Jcamp;
                      });
  if (wanted) {
    context.setup = LoadSpectrumSetup(spectra::CalibrationStore::ForThisUser(), info.serial, Pixels(),
                                      settings_, options_.quantity);
    // Copied now because the context is moved into the outputs below; End prints the warnings.
    warnings_ = context.setup.warnings;
  }
  spectra::RunDescription &run = context.run;
  run.serial = info.serial;
  run.product = info.product;
  run.sensor = SensorText(info.sensor_type);
  run.pixels = static_cast<int>(Pixels());
  run.mcu1_version = VersionText(info.mcu1_version);
  run.mcu2_version = VersionText(info.mcu2_version);
  run.library_version = VersionText(static_cast<uint16_t>(ls_libversion()));
  run.exposure_us = settings_.exposure_us;
  run.gain = settings_.gain;
  run.offset = settings_.offset;
  run.mode = std::string(ModeName(mode));
  run.start_time = spectra::UtcNow();
  context.settings = {{"serial", run.serial},
                      {"sensor", run.sensor},
                      {"exposure_us", std::to_string(run.exposure_us)},
                      {"gain", std::to_string(run.gain)},
                      {"offset", std::to_string(run.offset)},
                      {"mode", run.mode},
                      {"frames_per_row", std::to_string(options_.average)}};
  // The coefficients are listed only when a calibration was loaded.
  if (context.setup.calibration)
    context.settings.emplace_back("calibration_nm", CoefficientsText(*context.setup.calibration));
  outputs_->SetSpectrum(std::move(context));
}

std::string CameraGrab::Serial() const { return camera_ ? camera_->Info().serial : std::string(); }

// Gives 0 before the camera is open; the clamp keeps a negative count from becoming a huge size.
std::size_t CameraGrab::Pixels() const {
  return camera_ ? static_cast<std::size_t>(std::max(camera_->Info().pixel_count, 0)) : 0;
}

std::vector<double> CameraGrab::RunMean() const {
  return outputs_ ? outputs_->RunMean() : std::vector<double>();
}

// Called only when `options_.store` is set. Every status but kExitOk is passed on unchanged, so a
// run with lost frames (kExitSuspect) stores nothing either.
int CameraGrab::StoreFrame(int status, std::ostream &err) {
  const char *kind = *options_.store == spectra::FrameKind::kDark ? "dark" : "reference";
  if (status != kExitOk) {
    err << Lines("ornis64: ",
                 std::string("the ") + kind + " frame was not stored: the run did not end cleanly");
    return status;
  }
  spectra::StoredFrame frame;
  frame.serial = Serial();
  frame.settings = settings_;
  // Counts only frames that went into written rows: 10 frames with --average 4 make 2 rows, so 8
  // is recorded.
  frame.frames = static_cast<int>(outputs_->RowsWritten() * options_.average);
  frame.created = spectra::UtcNow();
  frame.values = RunMean();
  std::string error;
  std::string path;
  if (!spectra::CalibrationStore::ForThisUser().SaveFrame(*options_.store, frame, error, &path)) {
    err << Lines("ornis64: ", std::string("cannot store the ") + kind + " frame: " + error);
    return kExitFailure;
  }
  err << Lines("", std::string("stored the ") + kind + " frame of " + frame.serial + " (" +
                       SettingsText(settings_) + ", mean of " + std::to_string(frame.frames) +
                       " frames) in '" + path + "'");
  return status;
}

// Each line of `text` gets the prefix and the label, so messages stay attributable when several
// cameras report. Empty text gives no output.
std::string CameraGrab::Lines(const std::string &prefix, const std::string &text) const {
  std::string out;
  std::istringstream in(text);
  constexpr std::string_view kTool = "ornis64: ";
  for (std::string line; std::getline(in, line);) {
    // Later lines may carry the tool's name already; it is removed so that the prefix does not
    // double it.
    if (!out.empty() && line.starts_with(kTool)) line.erase(0, kTool.size());
    out += prefix + label_ + line + '\n';
  }
  return out;
}

// Needs `result_`, which also means that Open succeeded and `averager_` exists.
void CameraGrab::PrintSummary(std::ostream &err) const {
  const CollectResult &result = *result_;
  // Keeps the rates below from dividing by zero; the time printed is still the measured one.
  const double seconds = result.seconds > 0 ? result.seconds : 1e-9;
  char line[256];
  std::snprintf(line, sizeof line,
                "%zu frame%s in %.2f s: %.1f frames/s, %s/s; %s held in the library's buffer "
                "at the stop%s",
                result.frames, result.frames == 1 ? "" : "s", result.seconds, result.frames / seconds,
                FormatSize(static_cast<int64_t>(result.bytes / seconds)).c_str(),
                FormatSize(static_cast<int64_t>(result.heldBytes)).c_str(),
                result.signal != 0 ? " (interrupted)" : "");
  err << label_ << line;
  if (averager_->LeftOver() > 0)
    err << "; " << averager_->LeftOver() << " frame" << (averager_->LeftOver() == 1 ? "" : "s")
        << " left over, fewer than --average " << options_.average << ", not written";
  err << '\n';
  if (AnyDropCount(result.counts))
    err << label_ << "stream counters: " << DropCountsText(result.counts) << '\n';
  if (!result.loss.empty()) err << Lines("ornis64: warning: ", "frames were lost: " + result.loss);
}

// Called after Acquire. Without a result it reports the setup failure; otherwise it prints the
// warnings and summary, finishes the outputs and works out the exit status.
int CameraGrab::End(std::ostream &err) {
  auto reportOutcomes = [&] {
    if (outputs_)
      for (const std::string &line : outputs_->Outcomes()) err << Lines("ornis64: ", line);
    // Once opening was tried, what the outputs say of themselves is all that is reported.
    if (outputsTried_) return;
    // The camera failed before any output was opened: each stays as it was.
    std::error_code unknown;
    for (const std::string &path : paths_)
      if (path != "-")
        err << Lines("ornis64: ", std::filesystem::exists(path, unknown) ? "'" + path + "' was left as it was"
                                                                         : "'" + path + "' was not created");
  };
  if (!result_) {
    // The outputs may be open already when a later setup step fails, so they are finished before
    // their outcomes are read.
    if (outputs_) outputs_->Finish();
    err << Lines(setupStatus_ == kExitUsage ? "ornis64 grab: " : "ornis64: ", setupFailure_);
    reportOutcomes();
    return setupStatus_;
  }
  for (const std::string &warning : warnings_) err << Lines("ornis64: warning: ", warning);
  PrintSummary(err);
  const CollectResult &result = *result_;
  // Finish comes before EndOfRun, which needs its failures to judge the run. The caption comes
  // from the last frame's record and is empty when no frame came.
  const std::vector<std::string> failures =
      outputs_->Finish(result.last ? PlotCaption(*result.last, options_.average) : std::string());
  for (const std::string &failure : failures) err << Lines("ornis64: ", failure);
  std::vector<std::string> reasons;
  const int status = EndOfRun(result, failures.empty(), outputs_->RowsWritten(), reasons);
  for (const std::string &reason : reasons) err << Lines("ornis64: ", reason);
  if (!outputs_->ProcessedSummary().empty()) err << Lines("", outputs_->ProcessedSummary());
  // A suspect run still has its files written, so their outcomes are listed only for the other
  // statuses.
  if (status != kExitOk && status != kExitSuspect) reportOutcomes();
  // Storing comes last, because it depends on the final status and can itself turn success into
  // kExitFailure.
  return options_.store ? StoreFrame(status, err) : status;
}

}  // namespace cli
