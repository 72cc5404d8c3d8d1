// SPDX-License-Identifier: LGPL-2.1-or-later
// Writing the frames of a grab as CSV or raw 16-bit data.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "frame_store.h"

namespace cli {

enum class OutputFormat { Csv, Raw, Png };

// The format chosen by a file name's extension (.csv, .raw, .bin, .png,
// any case); none for others. "-" is CSV on standard output.
std::optional<OutputFormat> FormatOfPath(const std::string &path);

// Header "pixel,frame_1,..." (or "average_1,..."), then one row per pixel:
// its index and its value in each column. Means keep two decimals.
void WriteCsv(std::ostream &out, const FrameStore &frames);
// Every column, oldest first, as little-endian 16-bit values (means rounded).
void WriteRaw(std::ostream &out, const FrameStore &frames);

}  // namespace cli
