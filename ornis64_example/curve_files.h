// The spectrum the window shows, saved as CSV, JCAMP-DX or NeXus with the
// settings it was taken at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calibration_store.h"
#include "corrections.h"
#include "polynomial.h"
#include "utc_text.h"

namespace spectrum {

struct SavedSpectrum {
  std::string serial;
  std::string product;
  std::string sensor;
  spectra::FrameSettings settings;
  std::string mode;
  std::optional<spectra::Polynomial> calibration;
  bool xInNm = false;  // x holds wavelengths, else pixel indices
  spectra::Quantity quantity = spectra::Quantity::kCounts;
  std::vector<double> x;
  std::vector<double> values;  // NaN: undefined
  std::vector<uint8_t> saturated;
  std::vector<uint16_t> raw;  // the frame in counts that the values came from
  int frames = 1;             // frames the spectrum stands for
  std::string darkCreated;    // of the dark used, "" when none
  std::string referenceCreated;
  int64_t timeNs = 0;  // when the frame was shown, ns since 1970 (UTC)
};

enum class FileFormat { kCsv, kJcamp, kNexus };

// By the name's ending: .csv; .jdx, .dx or .jcamp; .nxs, .nx5, .h5 or .hdf5.
std::optional<FileFormat> FormatOfPath(const std::string &path);

// `path` as it is when its ending names a format; else with the first
// ending of the file dialog's `filter` ("JCAMP-DX (*.jdx *.dx)" gives ".jdx").
std::string WithFormatEnding(const std::string &path, const std::string &filter);

// Settings as comment lines, a header line, then one "x,value,saturated"
// line per pixel; an undefined value is written as NaN.
std::string FormatCsv(const SavedSpectrum &spectrum);
std::string FormatJcampText(const SavedSpectrum &spectrum);

// A time in ns since 1970 as UTC text in strftime's `format` (shared with the tool).
using utc_text::UtcText;

// Whether this build writes NeXus files (it needs the HDF5 library).
bool NexusAvailable();
// A one-frame run with the spectrum as its processed data.
bool SaveNexus(const SavedSpectrum &spectrum, const std::string &path, std::string &error);

// Writes the file in `format`; false with `error` when it could not.
bool SaveSpectrum(const SavedSpectrum &spectrum, const std::string &path, FileFormat format,
                  std::string &error);

}  // namespace spectrum
