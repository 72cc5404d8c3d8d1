// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frame_output.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace cli {

// Picks an output format from a file name and writes a finished FrameStore to a stream. CSV turns
// the store on its side, with one line per pixel running across all columns, while raw output
// keeps each column together. Only closed groups are in Columns(), so a store with a short last
// group needs its Finish() first.
std::optional<OutputFormat> FormatOfPath(const std::string &path) {
  if (path == "-") return OutputFormat::Csv;
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string extension = path.substr(dot + 1);
  // tolower needs a value in the unsigned char range, hence the lambda's parameter type.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "csv") return OutputFormat::Csv;
  if (extension == "raw" || extension == "bin") return OutputFormat::Raw;
  if (extension == "png") return OutputFormat::Png;
  return std::nullopt;
}

void WriteCsv(std::ostream &out, const FrameStore &frames) {
  const auto &columns = frames.Columns();
  const char *name = frames.Averaged() ? "average_" : "frame_";
  out << "pixel";
  // Columns count from 1, pixels from 0.
  for (std::size_t c = 0; c < columns.size(); ++c) out << ',' << name << c + 1;
  out << '\n';
  char number[32];
  for (std::size_t pixel = 0; pixel < frames.Pixels(); ++pixel) {
    out << pixel;
    for (const auto &column : columns) {
      std::snprintf(number, sizeof number, frames.Averaged() ? ",%.2f" : ",%.0f", column[pixel]);
      out << number;
    }
    out << '\n';
  }
}

void WriteRaw(std::ostream &out, const FrameStore &frames) {
  // One buffer serves every column, since each pass overwrites both bytes of every pixel.
  std::vector<char> bytes(frames.Pixels() * 2);
  for (const auto &column : frames.Columns()) {
    for (std::size_t pixel = 0; pixel < frames.Pixels(); ++pixel) {
      const auto value =
          static_cast<uint16_t>(std::lround(std::clamp(column[pixel], 0.0, 65535.0)));
      bytes[2 * pixel] = static_cast<char>(value & 0xFF);
      bytes[2 * pixel + 1] = static_cast<char>(value >> 8);
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace cli
