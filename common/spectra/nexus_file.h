// SPDX-License-Identifier: LGPL-2.1-or-later
// A run of frames as a NeXus/HDF5 file, written frame by frame as they come,
// so that memory stays flat and a reader sees whole frames while it grows:
//
//   /entry                         NXentry (the file's default)
//     start_time, end_time         ISO 8601
//     data                         NXdata, signal "intensity"
//       intensity                  uint16 [frames, pixels], a chunk per frame
//       wavelength | pixel         the axis: nm with a calibration, else index
//       sequence, time, time_ns, exposure_us    one per frame
//     processed                    NXdata of one processed spectrum, if given,
//       saturated                  uint8 [pixels], 1 where it is not the light's
//     instrument/detector          NXdetector: serial, sensor, versions, settings
//       wavelength_calibration     the polynomial's coefficients, if calibrated
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "polynomial.h"

namespace spectra {

struct RunDescription {
  std::string serial;
  std::string product;
  std::string sensor;
  int pixels = 0;
  std::string mcu1_version;
  std::string mcu2_version;
  std::string library_version;
  uint32_t exposure_us = 0;
  int gain = 0;
  int offset = 0;
  std::string mode;
  std::optional<Polynomial> calibration;
  std::string start_time;  // ISO 8601
  // The processed spectrum the file will hold ("": none), e.g.
  // "absorbance" in "AU": its dataset is made with the file (NaN until
  // SetProcessed), since a file that readers follow takes no new datasets.
  std::string processed_name;
  std::string processed_units;
};

struct FrameStamp {
  uint64_t sequence = 0;
  int64_t time_ns = 0;  // wall clock, ns since 1970 (UTC)
  uint32_t exposure_us = 0;
};

// "2027-01-02T09:30:00.123456789Z" for a time in ns since 1970.
std::string IsoTime(int64_t time_ns);

class NexusFile {
 public:
  // Creates (or replaces) `path`; nullptr with `error` when it cannot.
  static std::unique_ptr<NexusFile> Create(const std::string &path, const RunDescription &run,
                                           std::string &error);
  ~NexusFile();  // closes, as Close without an end time would
  NexusFile(const NexusFile &) = delete;
  NexusFile &operator=(const NexusFile &) = delete;

  // Appends one frame of run.pixels pixels. On a failure (a full disk) the
  // frames before it stay in the file, which Close leaves readable.
  bool Append(std::span<const uint16_t> pixels, const FrameStamp &stamp, std::string &error);
  // The processed spectrum (e.g. absorbance of the run's mean) named at
  // Create, `name` must be that one; `saturated` marks its pixels with 1
  // where the value is not the light's (empty: none is).
  bool SetProcessed(std::span<const double> values, std::span<const uint8_t> saturated,
                    const std::string &name, std::string &error);
  // Writes the end time and closes the file; further calls fail. Readers
  // may follow the file meanwhile: it stays in single-writer mode to the end.
  bool Close(const std::string &end_time, std::string &error);

  uint64_t frames() const { return frames_; }

 private:
  struct Handles;
  explicit NexusFile(std::unique_ptr<Handles> handles, int pixels);

  std::unique_ptr<Handles> h_;
  int pixels_;
  uint64_t frames_ = 0;
};

}  // namespace spectra
