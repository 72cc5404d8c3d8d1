/*
 * Turns a SavedSpectrum into a file. The text formats are built whole in memory and then written
 * in one go by WriteText, while NeXus is handed to SaveNexus. Both text formats take their
 * settings from Labels, so an entry added there shows up in each. SaveSpectrum goes by the format
 * it is given and does not look at the path's ending, so a caller settles the name with
 * WithFormatEnding and FormatOfPath first.
 */
#include "curve_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "jcamp_text.h"

namespace spectrum {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool EndsWith(const std::string &text, const std::string &end) {
  // The size test comes first: the unsigned subtraction would wrap for a shorter text, and compare
  // would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Number(double value) {
  // printf may spell this nan or -nan depending on the platform; the files keep one spelling.
  if (std::isnan(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::vector<std::pair<std::string, std::string>> Labels(const SavedSpectrum &s) {
  std::vector<std::pair<std::string, std::string>> labels = {
      {"SERIAL", s.serial},
      {"EXPOSURE US", std::to_string(s.settings.exposure_us)},
      {"GAIN", std::to_string(s.settings.gain)},
      {"OFFSET", std::to_string(s.settings.offset)},
      {"MODE", s.mode},
      {"FRAMES", std::to_string(s.frames)},
      {"QUANTITY", spectra::QuantityName(s.quantity)},
  };
  if (!s.darkCreated.empty()) labels.emplace_back("DARK TAKEN", s.darkCreated);
  if (!s.referenceCreated.empty()) labels.emplace_back("REFERENCE TAKEN", s.referenceCreated);
  if (s.calibration) {
    std::string coefficients;
    for (double c : s.calibration->coefficients) {
      if (!coefficients.empty()) coefficients += ' ';
      coefficients += Number(c);
    }
    labels.emplace_back("CALIBRATION", coefficients);
  }
  return labels;
}

bool WriteText(const std::string &path, const std::string &text, std::string &error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file << text;
  // Closing flushes the buffer, so a full disk shows up in the check below instead of being lost
  // in the destructor.
  if (file) file.close();
  if (!file) {
    // A failed stream need not set errno; EIO then stands in.
    error = path + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace

std::optional<FileFormat> FormatOfPath(const std::string &path) {
  const std::string name = Lower(path);
  if (EndsWith(name, ".csv")) return FileFormat::kCsv;
  for (const char *end : {".jdx", ".dx", ".jcamp"})
    if (EndsWith(name, end)) return FileFormat::kJcamp;
  for (const char *end : {".nxs", ".nx5", ".h5", ".hdf5"})
    if (EndsWith(name, end)) return FileFormat::kNexus;
  return std::nullopt;
}

std::string WithFormatEnding(const std::string &path, const std::string &filter) {
  const std::size_t star = filter.find("*.");
  if (FormatOfPath(path) || star == std::string::npos) return path;
  // Takes the text from the dot up to the next space or bracket: in "CSV (*.csv)" the star is at 5
  // and the bracket at 10, so 4 characters, ".csv", are appended.
  return path + filter.substr(star + 1, filter.find_first_of(" )", star) - star - 1);
}

std::string FormatCsv(const SavedSpectrum &s) {
  std::ostringstream out;
  for (const auto &[label, value] : Labels(s)) out << "# " << Lower(label) << ": " << value << '\n';
  out << "# created: " << UtcText(s.timeNs, "%Y-%m-%dT%H:%M:%SZ") << '\n';
  out << (s.xInNm ? "wavelength_nm" : "pixel") << ',' << spectra::QuantityName(s.quantity) << '_'
      << (s.quantity == spectra::Quantity::kTransmittance ? "percent" : spectra::QuantityUnit(s.quantity))
      << ",saturated\n";
  // x must be at least as long as values, as it is indexed unchecked; missing saturation flags
  // count as 0. The unary plus makes the uint8_t flag print as a number, not as a raw character.
  for (std::size_t i = 0; i < s.values.size(); ++i)
    out << Number(s.x[i]) << ',' << Number(s.values[i]) << ','
        << (i < s.saturated.size() ? +s.saturated[i] : 0) << '\n';
  return out.str();
}

std::string FormatJcampText(const SavedSpectrum &s) {
  spectra::JcampSpectrum j;
  j.title = s.product + " " + s.serial + " " + spectra::QuantityName(s.quantity);
  j.long_date = UtcText(s.timeNs, "%Y/%m/%d %H:%M:%S");
  j.spectrometer = s.product + " (" + s.sensor + ")";
  j.x_in_nm = s.xInNm;
  j.quantity = s.quantity;
  j.x = s.x;
  j.y = s.values;
  j.labels = Labels(s);
  return spectra::FormatJcamp(j);
}

bool SaveSpectrum(const SavedSpectrum &spectrum, const std::string &path, FileFormat format,
                  std::string &error) {
  switch (format) {
    case FileFormat::kCsv: return WriteText(path, FormatCsv(spectrum), error);
    case FileFormat::kJcamp: return WriteText(path, FormatJcampText(spectrum), error);
    case FileFormat::kNexus: return SaveNexus(spectrum, path, error);
  }
  // Reached only by a value outside the enumerators.
  error = "unknown format";
  return false;
}

}  // namespace spectrum
