// SPDX-License-Identifier: LGPL-2.1-or-later
// Every output of one grab: opened before the acquisition, fed row by row,
// finished at the end. An output that fails is dropped at once (its partial
// file removed, which also gives the disk back to the others) while the
// others go on. A file that was there before the run is replaced only when
// the run has rows to put in it; otherwise it stays as it was.
#pragma once

#include <ornis64.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frame_formats.h"
#include "nexus_output.h"
#include "output_file.h"
#include "correction_setup.h"

namespace cli {

struct OutputShape {
  std::size_t pixels = 0;
  bool averaged = false;
  std::size_t framesPerRow = 1;  // --average
  int pngWidth = 800;
  int pngHeight = 480;
  bool csvHeader = false;              // '#' lines with the settings and the wavelength row
  std::optional<OutputFormat> format;  // every path in this format, whatever its extension
};

// What the spectrum outputs (JCAMP-DX, NeXus, the CSV header) say besides
// the counts; known once the camera's settings are applied.
struct SpectrumContext {
  SpectrumSetup setup;
  spectra::RunDescription run;
  // The settings by name ("exposure_us", "10000"), in the order written.
  std::vector<std::pair<std::string, std::string>> settings;
};

class GrabOutputs {
 public:
  // Opens every path. Throws Failure naming the first that cannot be
  // opened; the files of those opened before it stay as they were.
  GrabOutputs(const std::vector<std::string> &paths, const OutputShape &shape);
  ~GrabOutputs();
  GrabOutputs(const GrabOutputs &) = delete;
  GrabOutputs &operator=(const GrabOutputs &) = delete;

  // Before the first row.
  void SetSpectrum(SpectrumContext context);
  // Writes one row (a frame or a mean, `record` its last frame's) to every
  // output still working. False when every output given has failed.
  bool Put(std::span<const double> row, const ornis64_frame &record);
  // Finishes every output (the PNG is drawn now, from the last row, with
  // `caption` under its title) and
  // puts it in place of its target. With no row at all, nothing is put in
  // place and every target stays as it was. Returns one line per failed
  // output, for example "cannot write 'a.raw': No space left on device; the
  // partial file was removed".
  std::vector<std::string> Finish(const std::string &caption = {});
  // After Finish, one line per file output that no failure line names:
  // "wrote 'a.csv'", "'a.csv' was left as it was", "'a.csv' was not
  // created".
  std::vector<std::string> Outcomes() const;

  std::size_t RowsWritten() const { return rows_; }
  // The mean of every row so far.
  std::vector<double> RunMean() const;
  // After Finish: what the processed spectrum holds ("absorbance of the mean
  // of 20 rows: 0 saturated pixels, 3 undefined (NaN)"); empty without one.
  const std::string &ProcessedSummary() const { return processedSummary_; }

 private:
  struct Output {
    std::unique_ptr<OutputFile> file;
    OutputFormat format = OutputFormat::Csv;
    bool dropped = false;    // failed; a line in failures_ says what became of it
    bool committed = false;  // in place of its target
    std::unique_ptr<NexusOutput> nexus;
    std::string stopped;  // why a NeXus file took no more rows; it is kept
  };
  void Drop(Output &output);
  void PutNexus(Output &output, std::span<const double> row, const ornis64_frame &record);
  // The processed mean, the JCAMP-DX text and the NeXus file's end; false
  // when the output was dropped.
  bool FinishSpectrum(Output &output, const spectra::Processed &processed);
  std::string JcampText(const spectra::Processed &processed) const;
  std::string CsvComments() const;
  std::vector<double> Axis() const;
  std::string MeanText() const;  // "mean of 20 frames"

  OutputShape shape_;
  std::vector<Output> outputs_;
  std::vector<double> lastRow_;  // for the PNG
  std::vector<double> sum_;      // of every row, for the mean
  std::optional<ornis64_frame> lastRecord_;
  SpectrumContext spectrum_;
  std::string processedSummary_;
  std::vector<std::string> failures_;
  std::string text_;  // one row, formatted
  std::size_t rows_ = 0;
  bool finished_ = false;
};

}  // namespace cli
