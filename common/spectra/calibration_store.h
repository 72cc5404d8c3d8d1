// SPDX-License-Identifier: LGPL-2.1-or-later
// Where a camera's wavelength calibration and its dark and reference frames
// are kept, by the camera's serial number, and their text format.
//
// The user's folder is $XDG_CONFIG_HOME/ornis64 ($HOME/.config/ornis64 when
// XDG_CONFIG_HOME is unset or not absolute); the system's is /etc/ornis64.
// A camera's files are in a folder named after its serial number:
//
//   VC000001/calibration.txt
//   VC000001/dark-10000us-g0-o0.txt        (exposure in µs, gain and offset codes)
//   VC000001/reference-10000us-g0-o0.txt
//
// Reading looks in the user's folder first, then in the system's; writing
// and clearing touch the user's folder only.
//
// calibration.txt: "key value..." lines, '#' starts a comment, unknown keys
// are ignored.
//
//   serial VC000001
//   coefficients 350.1220703125 0.244140625      c0 c1 ... (2 to 6 numbers, nm)
//   rms_nm 0.012                                 optional
//   lines 7                                      optional: lines the fit used
//   source lamp fluorescent                      optional: how it was made
//   created 2027-01-02T09:30:00Z                 optional
//
// wavelength(p) = c0 + c1 p + c2 p^2 + ... in nm, p the pixel index from 0.
//
// A dark or reference file has the same kind of lines, with the settings it
// was taken at and its values:
//
//   serial VC000001
//   exposure_us 10000
//   gain 0
//   offset 0
//   frames 20                                    frames averaged
//   created 2027-01-02T09:31:00Z
//   values 1234.5 1236.0 ...                     one number per pixel
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "polynomial.h"

namespace spectra {

struct Calibration {
  std::string serial;
  Polynomial polynomial;
  std::optional<double> rms_nm;
  std::optional<int> lines;
  std::string source;
  std::string created;  // ISO 8601, UTC
};

struct FrameSettings {
  uint32_t exposure_us = 0;
  int gain = 0;
  int offset = 0;
  bool operator==(const FrameSettings &) const = default;
};

enum class FrameKind { kDark, kReference };

struct StoredFrame {
  std::string serial;
  FrameSettings settings;
  int frames = 0;
  std::string created;
  std::vector<double> values;
};

std::string FormatCalibration(const Calibration &calibration);
// nullopt with `error` set for a text that is not a calibration.
std::optional<Calibration> ParseCalibration(const std::string &text, std::string &error);
std::string FormatStoredFrame(const StoredFrame &frame);
std::optional<StoredFrame> ParseStoredFrame(const std::string &text, std::string &error);

// "" when `serial` can name a folder: letters, digits, '.', '_' and '-',
// not starting with '.', at most 64 characters; else why not.
std::string SerialFolderProblem(const std::string &serial);

// The current time as ISO 8601 in UTC, "2027-01-02T09:30:00Z".
std::string UtcNow();

class CalibrationStore {
 public:
  CalibrationStore(std::string user_folder, std::string system_folder);
  // The folders of this user and this system (from the environment).
  static CalibrationStore ForThisUser();

  const std::string &user_folder() const { return user_; }

  // The camera's calibration, or nullopt (with `error` empty when there is
  // none, or saying what is wrong with the file found). `path` receives the
  // file read.
  std::optional<Calibration> Load(const std::string &serial, std::string &error,
                                  std::string *path = nullptr) const;
  // Writes the user's file (a new file renamed into place); false with `error`.
  bool Save(const Calibration &calibration, std::string &error, std::string *path = nullptr) const;
  // Removes the user's file; true also when there was none.
  bool Clear(const std::string &serial, std::string &error) const;

  std::optional<StoredFrame> LoadFrame(FrameKind kind, const std::string &serial,
                                       const FrameSettings &settings, std::string &error) const;
  // The settings of every stored frame of this kind (to say why none fits).
  std::vector<FrameSettings> StoredFrameSettings(FrameKind kind, const std::string &serial) const;
  bool SaveFrame(FrameKind kind, const StoredFrame &frame, std::string &error,
                 std::string *path = nullptr) const;

 private:
  struct Found {
    std::string path;
    std::string text;
  };
  // The file `name` of the camera's folder, the user's before the system's;
  // nullopt with `error` empty when neither has it.
  std::optional<Found> Find(const std::string &serial, const std::string &name, std::string &error) const;
  // Where the user's file `name` of the camera goes.
  std::optional<std::string> UserFile(const std::string &serial, const std::string &name,
                                      std::string &error) const;

  std::string user_;
  std::string system_;
};

}  // namespace spectra
