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
#include "stream_loss.h"

namespace cli {
namespace {

// Long enough for one integration and its readout, with room to spare.
double DefaultTimeout(uint32_t exposureUs) { return 5.0 + 2.0 * exposureUs / 1e6; }

// The exit status of a finished collection, with its reason. What came
// before a failure is written, but the run still failed.
int EndOfRun(const CollectResult &result, bool outputsWhole, std::size_t rowsWritten,
             std::vector<std::string> &reasons) {
  const bool nothing = rowsWritten == 0;
  if (!result.error.empty()) {
    reasons.push_back(result.error);
    if (nothing) reasons.push_back("nothing written");
    return kExitFailure;
  }
  if (!outputsWhole || result.outputsGone) return kExitFailure;
  if (result.signal != 0) return kExitSignalBase + result.signal;
  if (nothing) {
    reasons.push_back(result.frames == 0 ? "no frame was collected; nothing written"
                                         : "fewer frames than --average came; nothing written");
    return kExitFailure;
  }
  return result.loss.empty() ? kExitOk : kExitSuspect;
}

}  // namespace

CameraGrab::CameraGrab(const GrabOptions &options, std::optional<std::string> serial,
                       std::vector<std::string> outputs, std::string label)
    : options_(options), serial_(std::move(serial)), paths_(std::move(outputs)), label_(std::move(label)) {}

CameraGrab::~CameraGrab() = default;

void CameraGrab::Open() {
  camera_ = std::make_unique<CameraHandle>(serial_, options_.index);
  const ornis64_info &info = camera_->Info();
  if (info.pixel_count <= 0) throw Failure("the camera reports no frame length");
  const auto pixels = static_cast<std::size_t>(info.pixel_count);
  if (options_.exposure) CheckExposure(info.sensor_type, *options_.exposure);

  // Every output is opened before the camera does anything, so a path that
  // cannot take its file costs no acquisition.
  OutputShape shape;
  shape.pixels = pixels;
  shape.averaged = options_.average > 1;
  shape.pngWidth = options_.width;
  shape.pngHeight = options_.height;
  outputsTried_ = true;
  outputs_ = std::make_unique<GrabOutputs>(paths_, shape);
  averager_ = std::make_unique<FrameAverager>(pixels, options_.average);
}

// Sends the settings asked for, in the order the window program offers them.
void CameraGrab::Apply() {
  ornis64_camera *camera = camera_->Get();
  if (options_.mode) Check(ornis64_set_mode(camera, *options_.mode), "SET MODE");
  if (options_.exposure) {
    CheckExposureResult(camera_->Info().sensor_type, ornis64_set_exposure(camera, *options_.exposure));
  }
  if (options_.gain) Check(ornis64_set_gain(camera, *options_.gain), "SET GAIN");
  if (options_.offset) Check(ornis64_set_offset(camera, OffsetWord(*options_.offset)), "SET OFFSET");
}

CollectPlan CameraGrab::Prepare() {
  Apply();
  ornis64_camera *camera = camera_->Get();
  uint8_t mode = 0;
  uint32_t exposure = 0;
  Check(ornis64_get_mode(camera, &mode), "GET MODE");
  Check(ornis64_get_exposure(camera, &exposure), "GET INT TIME");
  CollectPlan plan;
  plan.frames = options_.frames;
  plan.seconds = options_.seconds;
  plan.noFrameTimeout = options_.timeout ? *options_.timeout : DefaultTimeout(exposure);
  plan.makesFramesItself = mode != ORNIS64_MODE_ONESHOT;
  return plan;
}

void CameraGrab::Acquire(const ProgressHandler &progress) {
  try {
    Open();
    const CollectPlan plan = Prepare();
    FrameAverager &averager = *averager_;
    GrabOutputs &outputs = *outputs_;
    result_ = CollectFrames(
        camera_->Get(), plan,
        [&](std::span<const uint8_t> frame) { return !averager.Add(frame) || outputs.Put(averager.Row()); },
        progress);
  } catch (const ValueError &error) {
    setupFailure_ = error.what();
    setupStatus_ = kExitUsage;
  } catch (const std::exception &error) {
    setupFailure_ = error.what();
    setupStatus_ = kExitFailure;
  }
}

std::string CameraGrab::Lines(const std::string &prefix, const std::string &text) const {
  std::string out;
  std::istringstream in(text);
  constexpr std::string_view kTool = "ornis64: ";
  for (std::string line; std::getline(in, line);) {
    if (!out.empty() && line.starts_with(kTool)) line.erase(0, kTool.size());
    out += prefix + label_ + line + '\n';
  }
  return out;
}

void CameraGrab::PrintSummary(std::ostream &err) const {
  const CollectResult &result = *result_;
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

int CameraGrab::End(std::ostream &err) {
  auto reportOutcomes = [&] {
    if (outputs_)
      for (const std::string &line : outputs_->Outcomes()) err << Lines("ornis64: ", line);
    if (outputsTried_) return;
    // The camera failed before any output was opened: each stays as it was.
    std::error_code unknown;
    for (const std::string &path : paths_)
      if (path != "-")
        err << Lines("ornis64: ", std::filesystem::exists(path, unknown) ? "'" + path + "' was left as it was"
                                                                         : "'" + path + "' was not created");
  };
  if (!result_) {
    if (outputs_) outputs_->Finish();
    err << Lines(setupStatus_ == kExitUsage ? "ornis64 grab: " : "ornis64: ", setupFailure_);
    reportOutcomes();
    return setupStatus_;
  }
  PrintSummary(err);
  const CollectResult &result = *result_;
  const std::vector<std::string> failures =
      outputs_->Finish(result.last ? PlotCaption(*result.last, options_.average) : std::string());
  for (const std::string &failure : failures) err << Lines("ornis64: ", failure);
  std::vector<std::string> reasons;
  const int status = EndOfRun(result, failures.empty(), outputs_->RowsWritten(), reasons);
  for (const std::string &reason : reasons) err << Lines("ornis64: ", reason);
  if (status != kExitOk && status != kExitSuspect) reportOutcomes();
  return status;
}

}  // namespace cli
