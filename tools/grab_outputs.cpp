// SPDX-License-Identifier: LGPL-2.1-or-later
#include "grab_outputs.h"

#include <algorithm>
#include <exception>

#include "png_plot.h"

namespace cli {

GrabOutputs::GrabOutputs(const std::vector<std::string> &paths, const OutputShape &shape) : shape_(shape) {
  try {
    for (const std::string &path : paths)
      outputs_.push_back(
          {std::make_unique<OutputFile>(path), FormatOfPath(path).value_or(OutputFormat::Csv)});
  } catch (...) {
    for (Output &output : outputs_) output.file->Remove();
    outputs_.clear();
    throw;
  }
}

GrabOutputs::~GrabOutputs() {
  if (!finished_) Finish();
}

void GrabOutputs::Drop(Output &output) {
  OutputFile &file = *output.file;
  output.dropped = true;
  if (file.IsStandardOutput()) {
    failures_.push_back("cannot write to standard output: " + file.Error());
    return;
  }
  const std::string reason = "cannot write '" + file.Path() + "': " + file.Error();
  failures_.push_back(file.Remove() ? reason + "; the partial file was removed"
                                    : reason + "; '" + file.Path() + "' is incomplete");
}

bool GrabOutputs::Put(std::span<const double> row) {
  ++rows_;
  bool anyLeft = false;
  for (Output &output : outputs_) {
    if (output.dropped) continue;
    text_.clear();
    switch (output.format) {
      case OutputFormat::Csv:
        if (rows_ == 1) text_ = CsvHeader(shape_.pixels, shape_.averaged);
        AppendCsvRow(text_, rows_, row, shape_.averaged);
        break;
      case OutputFormat::Raw: AppendRawRow(text_, row); break;
      case OutputFormat::Png: lastRow_.assign(row.begin(), row.end()); break;
    }
    output.file->Write(text_);
    if (output.file->Failed())
      Drop(output);
    else
      anyLeft = true;
  }
  return anyLeft;
}

std::vector<std::string> GrabOutputs::Finish() {
  finished_ = true;
  for (Output &output : outputs_) {
    if (output.dropped) continue;
    if (rows_ == 0) {
      output.file->Remove();  // nothing to keep: leave no empty file behind
      continue;
    }
    if (output.format == OutputFormat::Png) {
      try {
        output.file->Write(RenderPlotPng(lastRow_, shape_.pngWidth, shape_.pngHeight));
      } catch (const std::exception &error) {
        output.file->Remove();
        failures_.push_back(std::string(error.what()) + "; '" + output.file->Path() + "' was not written");
        output.dropped = true;
        continue;
      }
    }
    if (!output.file->Close()) Drop(output);
  }
  return failures_;
}

}  // namespace cli
