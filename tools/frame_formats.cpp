// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frame_formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace cli {

std::optional<OutputFormat> FormatOfPath(const std::string &path) {
  if (path == "-") return OutputFormat::Csv;
  // Only the text after the last dot counts: "run.2.CSV" gives "csv", and a name ending in a dot
  // gives an empty extension that matches nothing.
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string extension = path.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold in non-ASCII names.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "csv") return OutputFormat::Csv;
  if (extension == "raw" || extension == "bin") return OutputFormat::Raw;
  if (extension == "png") return OutputFormat::Png;
  if (extension == "h5" || extension == "nxs" || extension == "hdf5") return OutputFormat::Nexus;
  if (extension == "jdx" || extension == "dx" || extension == "jcamp") return OutputFormat::Jcamp;
  return std::nullopt;
}

// Unlike file extensions, these names must match exactly: "CSV" and "h5" give none.
std::optional<OutputFormat> FormatOfName(const std::string &name) {
  if (name == "csv") return OutputFormat::Csv;
  if (name == "raw") return OutputFormat::Raw;
  if (name == "png") return OutputFormat::Png;
  if (name == "nexus") return OutputFormat::Nexus;
  if (name == "jcamp") return OutputFormat::Jcamp;
  return std::nullopt;
}

std::string CsvHeader(std::size_t pixels, bool averaged) {
  std::string header = averaged ? "average" : "frame";
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    header += ",pixel_";
    header += std::to_string(pixel);
  }
  header += '\n';
  return header;
}

// `averaged` must be the value given to CsvHeader, or the rows will not suit the header. Number 3
// with 512 and 1023 gives "3,512,1023", or "3,512.00,1023.00" when averaged.
void AppendCsvRow(std::string &out, std::size_t number, std::span<const double> row, bool averaged) {
  // std::to_chars: a fast formatter matters at a thousand frames a second.
  char text[48];
  auto result = std::to_chars(text, text + sizeof text, number);
  out.append(text, result.ptr);
  for (const double value : row) {
    // The comma shares the buffer with the number, so one append writes both.
    text[0] = ',';
    result = averaged ? std::to_chars(text + 1, text + sizeof text, value, std::chars_format::fixed, 2)
                      : std::to_chars(text + 1, text + sizeof text, std::llround(value));
    out.append(text, result.ptr);
  }
  out += '\n';
}

void AppendRawRow(std::string &out, std::span<const double> row) {
  for (const double value : row) {
    // Clamped before the conversion, so large values saturate instead of wrapping: 70000 becomes
    // 65535. A mean of 511.5 rounds to 512 and is written as bytes 00 02.
    const auto word = static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 65535.0)));
    out += static_cast<char>(word & 0xFF);
    out += static_cast<char>(word >> 8);
  }
}

}  // namespace cli
