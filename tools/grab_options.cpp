// SPDX-License-Identifier: LGPL-2.1-or-later
#include "grab_options.h"

#include <algorithm>
#include <limits>

#include "camera_values.h"
#include "cli_errors.h"
#include "frame_formats.h"
#include "nexus_output.h"
#include "png_plot.h"

namespace cli {
namespace {

// Splits at the first 'x', so "800x480" gives "800" and "480", each parsed with the limits 64 and
// 8192. The width is stored before the height is parsed, so a bad height throws with the options
// half changed. ParseGrabOptions lets that exception discard its local copy.
void ParseSize(const std::string &text, GrabOptions &options) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw UsageError("--size must be WIDTHxHEIGHT, not '" + text + "'");
  options.width = static_cast<int>(ParseInteger(text.substr(0, x), 64, 8192, "the PNG width"));
  options.height = static_cast<int>(ParseInteger(text.substr(x + 1), 64, 8192, "the PNG height"));
}

// Throws Failure rather than UsageError, because the command line is well formed and it is this
// build that lacks the writer. Called while parsing, so a missing library stops the run before a
// grab starts.
void CheckAvailable(OutputFormat format) {
  if (format == OutputFormat::Png && !PngPlotAvailable())
    throw Failure("PNG output is not available: this ornis64 was built without Qt Charts");
  if (format == OutputFormat::Nexus && !NexusAvailable())
    throw Failure("NeXus output is not available: this ornis64 was built without HDF5");
}

// Every output's format: by --format, else by its name.
void CheckOutputs(const GrabOptions &options) {
  // One JCAMP-DX or NeXus output is enough to accept a quantity other than counts. Any CSV, raw or
  // PNG outputs beside it still hold counts.
  bool spectrumOutput = false;
  for (const std::string &output : options.outputs) {
    const auto format = options.format ? options.format : FormatOfPath(output);
    if (!format)
      throw UsageError("cannot tell the format of '" + output +
                       "'; name it .csv, .raw, .bin, .png, .h5, .nxs or .jdx, or give --format");
    if (*format == OutputFormat::Nexus && output == "-")
      throw UsageError("NeXus cannot go to standard output; give -o FILE");
    CheckAvailable(*format);
    spectrumOutput = spectrumOutput || *format == OutputFormat::Nexus || *format == OutputFormat::Jcamp;
  }
  if (options.quantity != spectra::Quantity::kCounts && !spectrumOutput)
    throw UsageError(std::string("--quantity ") + spectra::QuantityName(options.quantity) +
                     " is written to JCAMP-DX or NeXus outputs only (CSV, raw and PNG hold counts); "
                     "give -o FILE.jdx or -o FILE.h5");
}

// Takes indexGiven apart from the options because index defaults to 0, which cannot be told from
// an explicit --index 0.
void CheckCameras(const GrabOptions &options, bool indexGiven) {
  if (indexGiven && !options.serials.empty()) throw UsageError("give either --serial or --index, not both");
  // Searches only the serials before the current one, so a serial never matches itself and the
  // second occurrence is the one reported.
  for (auto serial = options.serials.begin(); serial != options.serials.end(); ++serial)
    if (std::find(options.serials.begin(), serial, *serial) != serial)
      throw UsageError("--serial " + *serial + " is given twice");
  // The standard output rule below concerns two or more cameras; a single one may write to "-".
  if (options.serials.size() < 2) return;
  for (const std::string &output : options.outputs)
    if (output == "-")
      throw UsageError("several cameras cannot share standard output; give each format as -o FILE");
}

}  // namespace

// Returns false before taking any value, so the caller can go on testing the same option against
// its own list. A repeated setting replaces the earlier one.
bool TakeSettingOption(const std::string &option, Arguments &args, GrabOptions &options) {
  if (option == "--exposure")
    options.exposure = ParseExposureUs(args.TakeValue(option), option);
  else if (option == "--gain")
    options.gain = ParseGainCode(args.TakeValue(option), option);
  else if (option == "--offset")
    options.offset = ParseOffsetSteps(args.TakeValue(option), option);
  else if (option == "--timeout")
    options.timeout = ParseSeconds(args.TakeValue(option), option);
  else
    return false;
  return true;
}

// Reads all options first and checks how they combine afterwards, so their order on the command
// line does not matter. A --format given after -o still applies to that output.
GrabOptions ParseGrabOptions(Arguments &args) {
  GrabOptions options;
  bool indexGiven = false;
  constexpr int64_t kMaxFrames = 100000000;
  while (!args.Empty()) {
    if (!args.AtOption()) throw UsageError("unexpected argument '" + args.TakeWord("") + "'");
    const std::string option = args.TakeOption();
    // The settings shared with calibrate are tried first; the chain below sees only what they did
    // not take.
    if (TakeSettingOption(option, args, options)) continue;
    if (option == "--serial") {
      options.serials.push_back(args.TakeValue(option));
    } else if (option == "--index") {
      options.index = static_cast<int32_t>(
          ParseInteger(args.TakeValue(option), 0, std::numeric_limits<int32_t>::max(), "--index"));
      indexGiven = true;
    } else if (option == "-n" || option == "--frames") {
      options.frames = static_cast<std::size_t>(ParseInteger(args.TakeValue(option), 1, kMaxFrames, option));
    } else if (option == "--seconds") {
      options.seconds = ParseSeconds(args.TakeValue(option), option);
    } else if (option == "--mode") {
      const std::string text = args.TakeValue(option);
      options.mode = ParseMode(text);
      if (!options.mode) throw UsageError("--mode must be oneshot, trigger or free, not '" + text + "'");
    } else if (option == "--average") {
      options.average = static_cast<std::size_t>(ParseInteger(args.TakeValue(option), 1, kMaxFrames, option));
    } else if (option == "--size") {
      ParseSize(args.TakeValue(option), options);
    } else if (option == "-o" || option == "--output") {
      options.outputs.push_back(args.TakeValue(option));
    } else if (option == "--format") {
      const std::string name = args.TakeValue(option);
      options.format = FormatOfName(name);
      if (!options.format)
        throw UsageError("--format must be csv, raw, png, nexus or jcamp, not '" + name + "'");
    } else if (option == "--header") {
      options.header = true;
    } else if (option == "--quantity") {
      const std::string name = args.TakeValue(option);
      if (!spectra::ParseQuantity(name, options.quantity))
        throw UsageError("--quantity must be counts, dark-subtracted, transmittance or absorbance, not '" +
                         name + "'");
    } else if (option == "--dark" || option == "--reference") {
      const auto kind = option == "--dark" ? spectra::FrameKind::kDark : spectra::FrameKind::kReference;
      // Repeating the same option is harmless; only asking for both kinds is refused, since store
      // holds a single kind.
      if (options.store && *options.store != kind)
        throw UsageError("give either --dark or --reference, not both");
      options.store = kind;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  if (options.frames && options.seconds) throw UsageError("give either -n or --seconds, not both");
  // Without a length the run is just long enough for one averaged row: --average 10 alone sets
  // frames to 10, and no option at all sets it to 1.
  if (!options.frames && !options.seconds) options.frames = options.average;
  // A dark or reference frame is stored, not printed, unless -o asks for more.
  if (options.outputs.empty() && !options.store) options.outputs.push_back("-");
  // Must come after the default "-" is filled in: then several serials without -o are refused for
  // sharing standard output, and a quantity other than counts without a JCAMP-DX or NeXus file is
  // refused too.
  CheckOutputs(options);
  CheckCameras(options, indexGiven);
  return options;
}

std::string OutputPathFor(const std::string &path, const std::string &serial) {
  // A serial number is no path: a slash in it would name another folder.
  std::string tag = serial;
  std::replace(tag.begin(), tag.end(), '/', '_');
  const auto slash = path.rfind('/');
  // The file name starts after the last slash, so a dot in a folder name is not taken for an
  // extension: "out.d/run" with serial A1 becomes "out.d/run-A1".
  const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  // A dot that opens the name marks a hidden file, not an extension, so ".csv" becomes ".csv-A1".
  // Only the last dot counts: "a.tar.gz" becomes "a.tar-A1.gz".
  const auto insertAt = dot == std::string::npos || dot <= nameStart ? path.size() : dot;
  return path.substr(0, insertAt) + "-" + tag + path.substr(insertAt);
}

}  // namespace cli
