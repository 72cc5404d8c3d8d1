// SPDX-License-Identifier: LGPL-2.1-or-later
// The grab of one camera: open it and its outputs, apply the settings,
// collect, then write the files and say how it went. The acquisition may run
// on a thread of its own; the end, which draws the PNG, runs on the main
// thread, one camera after the other.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "camera_handle.h"
#include "frame_averager.h"
#include "frame_collector.h"
#include "grab_options.h"
#include "grab_outputs.h"

namespace cli {

class CameraGrab {
 public:
  // `serial`: the camera (none: options.index); `outputs`: its files.
  // `label`: put before every message of this camera ("" for a single one).
  CameraGrab(const GrabOptions &options, std::optional<std::string> serial, std::vector<std::string> outputs,
             std::string label);
  ~CameraGrab();
  CameraGrab(const CameraGrab &) = delete;
  CameraGrab &operator=(const CameraGrab &) = delete;

  // Opens, applies and collects. Never throws: what failed is kept for End.
  void Acquire(const ProgressHandler &progress);
  // Writes the files, the summary and what went wrong to `err`; returns the
  // exit status of this camera.
  int End(std::ostream &err);

  // After Acquire: the camera's serial number and pixels, the settings the
  // frames were taken at and the mean of every row written.
  std::string Serial() const;
  std::size_t Pixels() const;
  const spectra::FrameSettings &Settings() const { return settings_; }
  std::vector<double> RunMean() const;

 private:
  void Open();
  void Apply();
  // Applies the settings and plans the collection with those in effect.
  CollectPlan Prepare();
  // "ornis64: " and the label before each line of `text`.
  std::string Lines(const std::string &prefix, const std::string &text) const;
  void PrintSummary(std::ostream &err) const;
  // The calibration, the corrections and the settings the outputs write.
  void SetUpSpectrum(uint8_t mode);
  // Stores the run's mean as the dark or reference frame; the status after.
  int StoreFrame(int status, std::ostream &err);

  const GrabOptions &options_;
  std::optional<std::string> serial_;
  std::vector<std::string> paths_;
  std::string label_;
  std::unique_ptr<CameraHandle> camera_;
  std::unique_ptr<GrabOutputs> outputs_;
  std::unique_ptr<FrameAverager> averager_;
  std::optional<CollectResult> result_;
  spectra::FrameSettings settings_;
  std::vector<std::string> warnings_;
  // A failure before the collection: its message and status (1, or 2 for a
  // value the camera cannot take).
  std::string setupFailure_;
  int setupStatus_ = 0;
  bool outputsTried_ = false;  // GrabOutputs reports its own files from then on
};

}  // namespace cli
