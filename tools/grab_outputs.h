// SPDX-License-Identifier: LGPL-2.1-or-later
// Every output of one grab: opened before the acquisition, fed row by row,
// finished at the end. An output that fails is dropped at once (its partial
// file removed, which also gives the disk back to the others) while the
// others go on. A file that was there before the run is replaced only when
// the run has rows to put in it; otherwise it stays as it was.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame_formats.h"
#include "output_file.h"

namespace cli {

struct OutputShape {
  std::size_t pixels = 0;
  bool averaged = false;
  int pngWidth = 800;
  int pngHeight = 480;
};

class GrabOutputs {
 public:
  // Opens every path. Throws Failure naming the first that cannot be
  // opened; the files of those opened before it stay as they were.
  GrabOutputs(const std::vector<std::string> &paths, const OutputShape &shape);
  ~GrabOutputs();
  GrabOutputs(const GrabOutputs &) = delete;
  GrabOutputs &operator=(const GrabOutputs &) = delete;

  // Writes one row (a frame or a mean) to every output still working.
  // False when none is left.
  bool Put(std::span<const double> row);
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

 private:
  struct Output {
    std::unique_ptr<OutputFile> file;
    OutputFormat format;
    bool dropped = false;    // failed; a line in failures_ says what became of it
    bool committed = false;  // in place of its target
  };
  void Drop(Output &output);

  OutputShape shape_;
  std::vector<Output> outputs_;
  std::vector<double> lastRow_;  // for the PNG
  std::vector<std::string> failures_;
  std::string text_;  // one row, formatted
  std::size_t rows_ = 0;
  bool finished_ = false;
};

}  // namespace cli
