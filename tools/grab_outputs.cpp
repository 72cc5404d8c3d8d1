// SPDX-License-Identifier: LGPL-2.1-or-later
#include "grab_outputs.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "cli_errors.h"
#include "jcamp_text.h"
#include "png_plot.h"
#include "utc_text.h"

namespace cli {

namespace {

// What becomes of a file output that is not put in place.
std::string LeftAlone(const OutputFile &file) {
  return file.Existed() ? "'" + file.Path() + "' was left as it was"
                        : "'" + file.Path() + "' was not created";
}

// std::to_chars ignores the locale, so the decimal sign is a point and cannot be confused with the
// commas between CSV fields. It writes no terminator, hence the length from result.ptr.
std::string Fixed(double value, int decimals) {
  char text[48];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

// "exposure_us" -> "EXPOSURE US", a JCAMP-DX label.
std::string LabelName(std::string key) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (char &c : key) c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

// Opens all outputs or none. An output joins outputs_ only once it is fully set up, so when a
// later one fails the handler discards exactly those opened before it and adds to the message what
// became of each.
GrabOutputs::GrabOutputs(const std::vector<std::string> &paths, const OutputShape &shape) : shape_(shape) {
  try {
    for (const std::string &path : paths) {
      Output output;
      output.file = std::make_unique<OutputFile>(path);
      // --format wins over the file name, and a name that tells nothing falls back to CSV.
      output.format = shape.format.value_or(FormatOfPath(path).value_or(OutputFormat::Csv));
      if (output.format == OutputFormat::Nexus) {
        if (output.file->WritesInPlace())
          throw Failure("cannot write '" + path + "' as NeXus: an HDF5 file must be a regular file");
        output.nexus = std::make_unique<NexusOutput>();
      }
      outputs_.push_back(std::move(output));
    }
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

// Rows already put are still written out when the owner never called Finish, but the failures it
// returns are then lost.
GrabOutputs::~GrabOutputs() {
  if (!finished_) Finish();
}

// Gives up one output while the others go on. What is reported depends on what can be undone:
// standard output and files written in place keep what they already received, while any other file
// is discarded and its target stays untouched.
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

// Must be called before the first Put, which reads the calibration and settings for the CSV header
// and for creating the NeXus file.
void GrabOutputs::SetSpectrum(SpectrumContext context) { spectrum_ = std::move(context); }

// Gives the wavelength of each pixel when there is a calibration, otherwise the pixel indices 0,
// 1, 2 and so on.
std::vector<double> GrabOutputs::Axis() const {
  std::vector<double> axis(shape_.pixels);
  for (std::size_t i = 0; i < axis.size(); ++i)
    axis[i] = spectrum_.setup.calibration ? (*spectrum_.setup.calibration)(static_cast<double>(i))
                                          : static_cast<double>(i);
  return axis;
}

std::string GrabOutputs::CsvComments() const {
  std::string text;
  for (const auto &[key, value] : spectrum_.settings) text += "# " + key + " " + value + "\n";
  return text;
}

void GrabOutputs::PutNexus(Output &output, std::span<const double> row, const ornis64_frame &record) {
  // After one failed append no further row is tried, so the file holds an unbroken run of rows
  // from the start. Unlike a dropped output, a stopped one is still closed and kept by
  // FinishSpectrum.
  if (!output.stopped.empty()) return;
  std::string error;
  // The file is created with the first row, not in the constructor, because its description needs
  // the context from SetSpectrum.
  if (!output.nexus->Created()) {
    spectra::RunDescription run = spectrum_.run;
    run.pixels = static_cast<int>(shape_.pixels);
    run.calibration = spectrum_.setup.calibration;
    if (spectrum_.setup.quantity != spectra::Quantity::kCounts) {
      run.processed_name = spectra::QuantityName(spectrum_.setup.quantity);
      run.processed_units = spectra::QuantityUnit(spectrum_.setup.quantity);
    }
    if (!output.nexus->Create(output.file->WritePath(), run, error)) {
      output.file->Discard();
      failures_.push_back("cannot write '" + output.file->Path() + "': " + error + "; " +
                          LeftAlone(*output.file));
      output.dropped = true;
      return;
    }
  }
  if (!output.nexus->Append(row, record, error)) output.stopped = error;
}

// Adds the row to the running sum and passes it to each output still alive. Returns false once
// none can take more. With no outputs at all it returns true, so a run that only stores a dark or
// reference frame keeps collecting for its mean.
bool GrabOutputs::Put(std::span<const double> row, const ornis64_frame &record) {
  ++rows_;
  lastRecord_ = record;
  // On the first row this fills the sum with zeros; for later rows of the same length it changes
  // nothing.
  sum_.resize(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) sum_[i] += row[i];
  bool anyLeft = false;
  for (Output &output : outputs_) {
    if (output.dropped) continue;
    text_.clear();
    switch (output.format) {
      case OutputFormat::Csv:
        // rows_ was already raised above, so 1 means the first row, and the header lines are
        // written once.
        if (rows_ == 1) {
          if (shape_.csvHeader) text_ = CsvComments();
          text_ += CsvHeader(shape_.pixels, shape_.averaged);
          if (shape_.csvHeader && spectrum_.setup.calibration) {
            text_ += "wavelength_nm";
            for (const double nm : Axis()) {
              text_ += ',';
              text_ += Fixed(nm, 4);
            }
            text_ += '\n';
          }
        }
        AppendCsvRow(text_, rows_, row, shape_.averaged);
        break;
      case OutputFormat::Raw: AppendRawRow(text_, row); break;
      // Only the latest row is kept, so the plot drawn in Finish shows the last row, not the mean.
      case OutputFormat::Png: lastRow_.assign(row.begin(), row.end()); break;
      case OutputFormat::Jcamp: break;  // the mean, at the end
      case OutputFormat::Nexus:
        PutNexus(output, row, record);
        if (!output.dropped && output.stopped.empty()) anyLeft = true;
        // The HDF5 library writes the file itself, so the text write below must be skipped; this
        // continues the loop over the outputs.
        continue;
    }
    output.file->Write(text_);
    if (output.file->Failed())
      Drop(output);
    else
      anyLeft = true;
  }
  return anyLeft || outputs_.empty();
}

// Works on a copy of the sum, so it can be called at any time and more than once. Each row weighs
// the same. Without rows the result is empty, and the divisor is held at 1 or more.
std::vector<double> GrabOutputs::RunMean() const {
  std::vector<double> mean(sum_);
  for (double &value : mean) value /= static_cast<double>(std::max<std::size_t>(rows_, 1));
  return mean;
}

// Counts camera frames, not rows: 3 rows of 10 frames each give "mean of 30 frames".
std::string GrabOutputs::MeanText() const {
  const std::size_t frames = rows_ * shape_.framesPerRow;
  return "mean of " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// Describes the mean of the whole run, but the date is that of the last record put, or empty if
// there was none.
std::string GrabOutputs::JcampText(const spectra::Processed &processed) const {
  spectra::JcampSpectrum spectrum;
  const spectra::Quantity quantity = spectrum_.setup.quantity;
  spectrum.title =
      "ornis64 " + spectrum_.run.serial + " " + spectra::QuantityName(quantity) + ", " + MeanText();
  // JCAMP-DX's LONGDATE, "2027/01/02 09:30:00" in UTC.
  spectrum.long_date =
      lastRecord_ ? utc_text::UtcText(lastRecord_->time_ns, "%Y/%m/%d %H:%M:%S") : std::string();
  spectrum.spectrometer = spectrum_.run.product + " " + spectrum_.run.sensor;
  spectrum.x_in_nm = spectrum_.setup.calibration.has_value();
  spectrum.quantity = quantity;
  spectrum.x = Axis();
  spectrum.y = processed.values;
  for (const auto &[key, value] : spectrum_.settings) spectrum.labels.emplace_back(LabelName(key), value);
  spectrum.labels.emplace_back("FRAMES AVERAGED", std::to_string(rows_ * shape_.framesPerRow));
  spectrum.labels.emplace_back("SATURATED PIXELS", std::to_string(processed.saturated_count));
  std::string saturated;
  for (std::size_t i = 0; i < processed.saturated.size(); ++i)
    if (processed.saturated[i]) {
      if (!saturated.empty()) saturated += ' ';
      saturated += std::to_string(i);
    }
  if (!saturated.empty()) spectrum.labels.emplace_back("SATURATED PIXEL INDICES", saturated);
  spectrum.labels.emplace_back("UNDEFINED PIXELS", std::to_string(processed.undefined_count));
  return spectra::FormatJcamp(spectrum);
}

// Returns true when Finish should go on to commit the file, and false when the output has been
// settled here, with its failure recorded.
bool GrabOutputs::FinishSpectrum(Output &output, const spectra::Processed &processed) {
  if (output.format == OutputFormat::Jcamp) {
    output.file->Write(JcampText(processed));
    return true;
  }
  if (output.format != OutputFormat::Nexus) return true;
  std::string error;
  const spectra::Quantity quantity = spectrum_.setup.quantity;
  if (output.stopped.empty() && quantity != spectra::Quantity::kCounts &&
      !output.nexus->SetProcessed(processed.values, processed.saturated, spectra::QuantityName(quantity),
                                  spectra::QuantityUnit(quantity), error))
    output.stopped = error;
  // Closes even after an earlier error, since the rows already written are to stay readable. The
  // first error is kept, as a later one may only follow from it.
  if (!output.nexus->Close(error) && output.stopped.empty()) output.stopped = error;
  if (output.stopped.empty()) return true;
  // Messages name the file the user gave, not the temporary one.
  const std::string &temporary = output.file->WritePath();
  // The search resumes after the inserted path, so text just put in is not matched again.
  for (auto at = output.stopped.find(temporary); at != std::string::npos;
       at = output.stopped.find(temporary, at + output.file->Path().size()))
    output.stopped.replace(at, temporary.size(), output.file->Path());
  const std::string reason = "cannot write '" + output.file->Path() + "': " + output.stopped;
  const uint64_t rows = output.nexus->Frames();
  // Set even if the file is kept below, so that neither Finish nor Outcomes treats it as an
  // ordinary success; the failure message says what it holds.
  output.dropped = true;
  if (rows == 0) {
    // Nothing worth replacing an older file with.
    output.file->Discard();
    failures_.push_back(reason + "; " + LeftAlone(*output.file));
    return false;
  }
  // The file is closed and readable with the rows it took: kept, and said so.
  if (!output.file->Commit()) {
    failures_.push_back(reason + "; then: " + output.file->Error() + "; " + LeftAlone(*output.file));
    return false;
  }
  failures_.push_back(reason + "; it holds the " + std::to_string(rows) +
                      (shape_.averaged ? " means" : " frames") + " written before and stays readable");
  return false;
}

// Ends each output on its own, so one failure does not stop the rest, and returns all failures,
// including those from Put. The mean is processed once and shared by the JCAMP-DX and NeXus
// outputs.
std::vector<std::string> GrabOutputs::Finish(const std::string &caption) {
  finished_ = true;
  const bool spectrumOutput = std::any_of(outputs_.begin(), outputs_.end(), [](const Output &output) {
    return !output.dropped && (output.format == OutputFormat::Jcamp || output.format == OutputFormat::Nexus);
  });
  spectra::Processed processed;
  if (rows_ > 0 && spectrumOutput) {
    const spectra::Quantity quantity = spectrum_.setup.quantity;
    processed = spectra::Process(quantity, RunMean(), spectrum_.setup.dark, spectrum_.setup.reference);
    // Plain counts with no saturated pixel leave nothing worth telling, so no summary is set.
    if (quantity != spectra::Quantity::kCounts || processed.saturated_count > 0)
      processedSummary_ = std::string(spectra::QuantityName(quantity)) + " of the " + MeanText() + ": " +
                          std::to_string(processed.saturated_count) + " saturated pixel" +
                          (processed.saturated_count == 1 ? "" : "s") + ", " +
                          std::to_string(processed.undefined_count) + " undefined (NaN)";
  }
  for (Output &output : outputs_) {
    if (output.dropped) continue;
    if (rows_ == 0) {
      if (output.nexus && output.nexus->Created()) {
        std::string ignored;
        output.nexus->Close(ignored);
      }
      output.file->Discard();  // nothing to keep: the target stays as it was
      continue;
    }
    if (!FinishSpectrum(output, processed)) continue;
    if (output.format == OutputFormat::Png) {
      // Drawing may throw; caught here, it costs only this PNG and the remaining outputs are still
      // finished.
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

// Meant for after Finish, which sets committed. Dropped outputs are left out because their failure
// message already says what became of them; a run without rows reports its files as left alone.
std::vector<std::string> GrabOutputs::Outcomes() const {
  std::vector<std::string> lines;
  for (const Output &output : outputs_) {
    if (output.dropped || output.file->IsStandardOutput()) continue;
    lines.push_back(output.committed ? "wrote '" + output.file->Path() + "'" : LeftAlone(*output.file));
  }
  return lines;
}

}  // namespace cli
