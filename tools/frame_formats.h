// SPDX-License-Identifier: LGPL-2.1-or-later
// The file formats of a grab, row by row, so each frame (or mean) is written
// as it comes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace cli {

enum class OutputFormat { Csv, Raw, Png, Nexus, Jcamp };

// The format chosen by a file name's extension (.csv, .raw, .bin, .png,
// .h5, .nxs, .hdf5, .jdx, .dx, .jcamp, any case); none for others. "-" is
// CSV on standard output.
std::optional<OutputFormat> FormatOfPath(const std::string &path);
// The format of --format: csv, raw, png, nexus or jcamp.
std::optional<OutputFormat> FormatOfName(const std::string &name);

// CSV: one line per frame. The header is "frame,pixel_0,...,pixel_N-1"
// ("average,..." for means); each row holds the frame's number from 1 and
// its values, means with two decimals.
std::string CsvHeader(std::size_t pixels, bool averaged);
void AppendCsvRow(std::string &out, std::size_t number, std::span<const double> row, bool averaged);
// Raw: the values as little-endian unsigned 16-bit words (means rounded).
void AppendRawRow(std::string &out, std::span<const double> row);

}  // namespace cli
