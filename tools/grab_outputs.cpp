// SPDX-License-Identifier: LGPL-2.1-or-later
#include "grab_outputs.h"

#include <algorithm>
#include <exception>

#include "cli_errors.h"
#include "png_plot.h"

namespace cli {

namespace {

// What becomes of a file output that is not put in place.
std::string LeftAlone(const OutputFile &file) {
  return file.Existed() ? "'" + file.Path() + "' was left as it was"
                        : "'" + file.Path() + "' was not created";
}

}  // namespace

GrabOutputs::GrabOutputs(const std::vector<std::string> &paths, const OutputShape &shape) : shape_(shape) {
  try {
    for (const std::string &path : paths)
      outputs_.push_back(
          {std::make_unique<OutputFile>(path), FormatOfPath(path).value_or(OutputFormat::Csv)});
  } catch (const Failure &failure) {
    std::string message = failure.what();
    for (Output &output : outputs_) {
      output.file->Discard();
      if (!output.file->IsStandardOutput()) message += "\nornis64: " + LeftAlone(*output.file);
    }
    outputs_.clear();
    throw Failure(message);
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
  std::string reason = "cannot write '" + file.Path() + "': " + file.Error();
  if (file.WritesInPlace()) {
    failures_.push_back(reason + "; '" + file.Path() + "' is incomplete");
    return;
  }
  file.Discard();
  reason += "; the partial file was removed";
  if (file.Existed()) reason += " and '" + file.Path() + "' was left as it was";
  failures_.push_back(reason);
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

std::vector<std::string> GrabOutputs::Finish(const std::string &caption) {
  finished_ = true;
  for (Output &output : outputs_) {
    if (output.dropped) continue;
    if (rows_ == 0) {
      output.file->Discard();  // nothing to keep: the target stays as it was
      continue;
    }
    if (output.format == OutputFormat::Png) {
      try {
        output.file->Write(RenderPlotPng(lastRow_, shape_.pngWidth, shape_.pngHeight, caption));
      } catch (const std::exception &error) {
        output.file->Discard();
        failures_.push_back(std::string(error.what()) + "; " + LeftAlone(*output.file));
        output.dropped = true;
        continue;
      }
    }
    if (output.file->Commit())
      output.committed = true;
    else
      Drop(output);
  }
  return failures_;
}

std::vector<std::string> GrabOutputs::Outcomes() const {
  std::vector<std::string> lines;
  for (const Output &output : outputs_) {
    if (output.dropped || output.file->IsStandardOutput()) continue;
    lines.push_back(output.committed ? "wrote '" + output.file->Path() + "'" : LeftAlone(*output.file));
  }
  return lines;
}

}  // namespace cli
