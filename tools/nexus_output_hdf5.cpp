// SPDX-License-Identifier: LGPL-2.1-or-later
#include <algorithm>
#include <chrono>
#include <cmath>

#include "nexus_output.h"

namespace cli {

// Converts rows of doubles to 16-bit words and hands them to spectra::NexusFile, which does the
// file work. Create must have succeeded before Append, SetProcessed or Close, since these use the
// pointer directly; Created and Frames also work without a file.
struct NexusOutput::File {
  std::unique_ptr<spectra::NexusFile> nexus;
};

bool NexusAvailable() { return true; }

NexusOutput::NexusOutput() : file_(std::make_unique<File>()) {}
NexusOutput::~NexusOutput() = default;

bool NexusOutput::Create(const std::string &path, const spectra::RunDescription &run, std::string &error) {
  file_->nexus = spectra::NexusFile::Create(path, run, error);
  // Fixes the row width for every later Append; a negative pixel count becomes 0.
  words_.resize(static_cast<std::size_t>(std::max(run.pixels, 0)));
  return file_->nexus != nullptr;
}

bool NexusOutput::Append(std::span<const double> row, const ornis64_frame &record, std::string &error) {
  // A row shorter than the width is padded with zeros, a longer one is cut. Clamping before
  // rounding keeps the cast within 16 bits: -3.2 gives 0, 1234.5 gives 1235, 70000 gives 65535.
  for (std::size_t i = 0; i < words_.size(); ++i)
    words_[i] = i < row.size() ? static_cast<uint16_t>(std::lround(std::clamp(row[i], 0.0, 65535.0))) : 0;
  spectra::FrameStamp stamp;
  stamp.sequence = record.sequence;
  stamp.time_ns = record.time_ns;
  stamp.exposure_us = record.exposure_us;
  return file_->nexus->Append(words_, stamp, error);
}

bool NexusOutput::SetProcessed(std::span<const double> values, std::span<const uint8_t> saturated,
                               const std::string &name, const std::string &units, std::string &error) {
  (void)units;  // named with the file at Create
  return file_->nexus->SetProcessed(values, saturated, name, error);
}

bool NexusOutput::Close(std::string &error) {
  // The end time is the wall clock at this call, not the last frame's time.
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return file_->nexus->Close(spectra::IsoTime(now), error);
}

bool NexusOutput::Created() const { return file_->nexus != nullptr; }
uint64_t NexusOutput::Frames() const { return file_->nexus ? file_->nexus->frames() : 0; }

}  // namespace cli
