// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calibration_store.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace spectra {
namespace fs = std::filesystem;
namespace {

// Keeps calibrations and averaged frames as text files, in one folder per serial number. Saving
// turns a struct into "key value" lines and writes them to the user folder; loading looks in the
// user folder, then the system folder, and parses the first file found. Both parsers share the
// same helpers for splitting lines and checking numbers. The serial is checked before it becomes
// part of a path. Loads and saves report failure through an error text, and nothing is cached, so
// each load sees the files as they are then.
constexpr size_t kMaxCoefficients = 6;
const char *const kCalibrationFile = "calibration.txt";

// The file's "key value..." lines; a key seen twice keeps its last value.
std::map<std::string, std::string> Fields(const std::string &text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A '#' starts a comment anywhere in a line, not only at its beginning, so no value read back
    // contains one.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    // Blank lines and lines holding only a comment have no key and are skipped.
    if (!(words >> key)) continue;
    std::string rest;
    std::getline(words, rest);
    const auto start = rest.find_first_not_of(" \t");
    fields[key] = start == std::string::npos ? "" : rest.substr(start);
  }
  return fields;
}

// Each word must convert completely to a finite number: "1.5x", "nan" and "inf" fail the whole
// list. Empty text succeeds with no values, so callers check the size themselves.
bool Numbers(const std::string &text, std::vector<double> &values) {
  values.clear();
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char *end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(v)) return false;
    values.push_back(v);
  }
  return true;
}

template <typename T>
bool Whole(const std::string &text, T &value) {
  char *end = nullptr;
  // strtoll reports overflow only through errno, which has to be cleared first because a
  // successful call leaves an old value in place.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || !end || *end != '\0' || errno) return false;
  value = static_cast<T>(v);
  // Converting back detects a value that T cannot hold: -1 in a 32-bit unsigned T becomes
  // 4294967295, which differs from -1, so it is refused.
  return static_cast<long long>(value) == v;
}

// 17 significant digits are enough for a double to read back as exactly the same value.
std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The flag tells a file that could not be opened from an empty one, since both give an empty text.
std::string ReadFile(const fs::path &path, bool &found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes beside the target and renames over it, so that a reader never sees
// half a file and a failed write leaves the old one.
bool WriteFile(const fs::path &path, const std::string &text, std::string &error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    error = "cannot create '" + path.parent_path().string() + "': " + ec.message();
    return false;
  }
  // The partial file lies in the target's own folder, so the rename stays within one file system
  // and can replace the target in one step.
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings out write errors, such as a full disk, while the old file is still
    // untouched; without it they could surface only when the stream closes.
    out.flush();
    if (!out) {
      error = "cannot write '" + partial.string() + "': " + std::strerror(errno);
      out.close();
      fs::remove(partial, ec);
      return false;
    }
  }
  fs::rename(partial, path, ec);
  if (ec) {
    error = "cannot write '" + path.string() + "': " + ec.message();
    fs::remove(partial, ec);
    return false;
  }
  return true;
}

const char *KindName(FrameKind kind) { return kind == FrameKind::kDark ? "dark" : "reference"; }

// The settings are part of the name, so each combination has its own file: a dark at 10000 us,
// gain 32 and offset -5 is "dark-10000us-g32-o-5.txt". StoredFrameSettings reads this pattern
// back, so the two must change together.
std::string FrameFileName(FrameKind kind, const FrameSettings &s) {
  return std::string(KindName(kind)) + "-" + std::to_string(s.exposure_us) + "us-g" + std::to_string(s.gain) +
         "-o" + std::to_string(s.offset) + ".txt";
}

}  // namespace

std::string FormatCalibration(const Calibration &c) {
  std::ostringstream text;
  text << "# ornis64 wavelength calibration: wavelength(p) = c0 + c1 p + c2 p^2 + ... in nm, p the pixel "
          "index from "
          "0\nserial "
       << c.serial << "\ncoefficients";
  for (double v : c.polynomial.coefficients) text << ' ' << Number(v);
  text << '\n';
  // Fields that are not set are left out rather than written empty; ParseCalibration then leaves
  // them unset or empty.
  if (c.rms_nm) text << "rms_nm " << Number(*c.rms_nm) << '\n';
  if (c.lines) text << "lines " << *c.lines << '\n';
  if (!c.source.empty()) text << "source " << c.source << '\n';
  if (!c.created.empty()) text << "created " << c.created << '\n';
  return text.str();
}

std::optional<Calibration> ParseCalibration(const std::string &text, std::string &error) {
  auto fields = Fields(text);
  Calibration c;
  c.serial = fields["serial"];
  if (c.serial.empty()) {
    error = "no serial number";
    return std::nullopt;
  }
  // At least an offset and a slope are needed. The upper limit matches the 6 named in the message
  // below.
  if (!Numbers(fields["coefficients"], c.polynomial.coefficients) || c.polynomial.coefficients.size() < 2 ||
      c.polynomial.coefficients.size() > kMaxCoefficients) {
    error = "'coefficients' must be 2 to 6 numbers (c0 c1 ... in nm)";
    return std::nullopt;
  }
  std::vector<double> rms;
  // The remaining fields only describe the calibration, so a malformed one is left unset and does
  // not reject the file.
  if (fields.count("rms_nm") && Numbers(fields["rms_nm"], rms) && rms.size() == 1) c.rms_nm = rms[0];
  int lines = 0;
  if (fields.count("lines") && Whole(fields["lines"], lines)) c.lines = lines;
  c.source = fields["source"];
  c.created = fields["created"];
  return c;
}

std::string FormatStoredFrame(const StoredFrame &f) {
  std::ostringstream text;
  text << "# ornis64 frame averaged for corrections\nserial " << f.serial << "\nexposure_us "
       << f.settings.exposure_us << "\ngain " << f.settings.gain << "\noffset " << f.settings.offset
       << "\nframes " << f.frames << '\n';
  if (!f.created.empty()) text << "created " << f.created << '\n';
  text << "values";
  for (double v : f.values) text << ' ' << Number(v);
  text << '\n';
  return text.str();
}

std::optional<StoredFrame> ParseStoredFrame(const std::string &text, std::string &error) {
  auto fields = Fields(text);
  StoredFrame f;
  f.serial = fields["serial"];
  // All three settings are required because LoadFrame compares them with the ones asked for.
  if (f.serial.empty() || !Whole(fields["exposure_us"], f.settings.exposure_us) ||
      !Whole(fields["gain"], f.settings.gain) || !Whole(fields["offset"], f.settings.offset)) {
    error = "needs serial, exposure_us, gain and offset";
    return std::nullopt;
  }
  if (fields.count("frames")) Whole(fields["frames"], f.frames);
  f.created = fields["created"];
  if (!Numbers(fields["values"], f.values) || f.values.empty()) {
    error = "'values' must be one number per pixel";
    return std::nullopt;
  }
  return f;
}

// Returns an empty text when the serial can serve as a folder name.
std::string SerialFolderProblem(const std::string &serial) {
  if (serial.empty()) return "the camera has no serial number";
  // Refusing a leading point rules out "." and "..", and the character check below rules out '/',
  // so the path cannot leave the store's folder. 64 characters pass, 65 do not.
  if (serial.size() > 64 || serial[0] == '.')
    return "the serial number '" + serial + "' cannot name a folder";
  for (char ch : serial)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_' && ch != '-')
      return "the serial number '" + serial + "' cannot name a folder";
  return {};
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

CalibrationStore::CalibrationStore(std::string user_folder, std::string system_folder)
    : user_(std::move(user_folder)), system_(std::move(system_folder)) {}

CalibrationStore CalibrationStore::ForThisUser() {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried next, so the store does not depend on
  // the working directory.
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    base = xdg;
  else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
    base = std::string(home) + "/.config";
  // An empty user folder marks that none is known: searches skip it and UserFile refuses to save.
  return CalibrationStore(base.empty() ? "" : base + "/ornis64", "/etc/ornis64");
}

// An empty result has two meanings: with an error text the serial is unusable, with an empty one
// no such file was found. Callers need the difference, as a missing calibration is not a failure.
std::optional<CalibrationStore::Found> CalibrationStore::Find(const std::string &serial,
                                                              const std::string &name,
                                                              std::string &error) const {
  error = SerialFolderProblem(serial);
  if (!error.empty()) return std::nullopt;
  // The user's file hides the system's file of the same name. Only whether it opens counts here,
  // so a user file that fails to parse later is reported, not replaced by the system's.
  for (const std::string &folder : {user_, system_}) {
    if (folder.empty()) continue;
    Found found{fs::path(folder) / serial / name, {}};
    bool exists = false;
    found.text = ReadFile(found.path, exists);
    if (exists) return found;
  }
  return std::nullopt;
}

std::optional<std::string> CalibrationStore::UserFile(const std::string &serial, const std::string &name,
                                                      std::string &error) const {
  error = SerialFolderProblem(serial);
  if (!error.empty()) return std::nullopt;
  if (user_.empty()) {
    error = "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set";
    return std::nullopt;
  }
  return (fs::path(user_) / serial / name).string();
}

std::optional<Calibration> CalibrationStore::Load(const std::string &serial, std::string &error,
                                                  std::string *path) const {
  auto found = Find(serial, kCalibrationFile, error);
  if (!found) return std::nullopt;
  // Set before parsing, so the caller learns which file was used even when it is rejected.
  if (path) *path = found->path;
  auto c = ParseCalibration(found->text, error);
  if (!c) {
    error = "'" + found->path + "': " + error;
    return std::nullopt;
  }
  // Catches a file copied into another camera's folder, whose coefficients would give wrong
  // wavelengths.
  if (c->serial != serial) {
    error = "'" + found->path + "' is for the serial number '" + c->serial + "'";
    return std::nullopt;
  }
  return c;
}

bool CalibrationStore::Save(const Calibration &c, std::string &error, std::string *path) const {
  const auto file = UserFile(c.serial, kCalibrationFile, error);
  if (!file) return false;
  if (path) *path = *file;
  return WriteFile(*file, FormatCalibration(c), error);
}

// Touches the user folder alone, so a calibration in the system folder is found again afterwards.
// Removing a file that does not exist sets no error and counts as success.
bool CalibrationStore::Clear(const std::string &serial, std::string &error) const {
  const auto file = UserFile(serial, kCalibrationFile, error);
  if (!file) return false;
  std::error_code ec;
  fs::remove(*file, ec);
  if (ec) {
    error = "cannot remove the calibration: " + ec.message();
    return false;
  }
  return true;
}

std::optional<StoredFrame> CalibrationStore::LoadFrame(FrameKind kind, const std::string &serial,
                                                       const FrameSettings &settings,
                                                       std::string &error) const {
  auto found = Find(serial, FrameFileName(kind, settings), error);
  if (!found) return std::nullopt;
  auto f = ParseStoredFrame(found->text, error);
  // The name led to this file, but its contents decide: a renamed file holding other settings is
  // refused.
  if (!f || f->settings != settings) {
    error = "'" + found->path + "': " + (f ? "its settings differ from its name" : error);
    return std::nullopt;
  }
  return f;
}

std::vector<FrameSettings> CalibrationStore::StoredFrameSettings(FrameKind kind,
                                                                 const std::string &serial) const {
  std::vector<FrameSettings> found;
  if (!SerialFolderProblem(serial).empty()) return found;
  const std::string prefix = std::string(KindName(kind)) + "-";
  for (const std::string &folder : {user_, system_}) {
    std::error_code ec;
    if (folder.empty()) continue;
    // With an error code passed, a missing folder yields an empty range instead of an exception,
    // so a camera without stored frames gives an empty list.
    for (const auto &entry : fs::directory_iterator(fs::path(folder) / serial, ec)) {
      const std::string name = entry.path().filename().string();
      FrameSettings s;
      unsigned exposure = 0;
      int gain = 0, offset = 0;
      char tail = 0;
      if (name.rfind(prefix, 0) != 0) continue;
      // sscanf counts conversions, not literal text, so a mismatch in ".tx" would go unnoticed
      // without a conversion after it. Reading the last letter into tail makes the count 4 only
      // when ".tx" matched too.
      if (std::sscanf(name.c_str() + prefix.size(), "%uus-g%d-o%d.tx%c", &exposure, &gain, &offset, &tail) ==
              4 &&
          tail == 't') {
        s = {exposure, gain, offset};
        // Settings stored in both folders are listed once, matching LoadFrame, which would open
        // only the user's file.
        if (std::find(found.begin(), found.end(), s) == found.end()) found.push_back(s);
      }
    }
  }
  return found;
}

// The name is built from the frame's own settings, so a later frame with the same kind, serial and
// settings replaces the earlier one.
bool CalibrationStore::SaveFrame(FrameKind kind, const StoredFrame &frame, std::string &error,
                                 std::string *path) const {
  const auto file = UserFile(frame.serial, FrameFileName(kind, frame.settings), error);
  if (!file) return false;
  if (path) *path = *file;
  return WriteFile(*file, FormatStoredFrame(frame), error);
}

}  // namespace spectra
