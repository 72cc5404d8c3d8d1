// SPDX-License-Identifier: LGPL-2.1-or-later
// A grab's NeXus/HDF5 output: the frames (or means) appended as they come,
// the processed spectrum added at the end. Needs the HDF5 library; a build
// without it has this class too, and every call fails saying so.
#pragma once

#include <ornis64.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "nexus_file.h"

namespace cli {

bool NexusAvailable();

class NexusOutput {
 public:
  NexusOutput();
  ~NexusOutput();
  NexusOutput(const NexusOutput &) = delete;
  NexusOutput &operator=(const NexusOutput &) = delete;

  // Creates the file at `path`, replacing what is there.
  bool Create(const std::string &path, const spectra::RunDescription &run, std::string &error);
  // One row, rounded to whole counts as the raw output has them. After a
  // failure the rows before it stay in the file.
  bool Append(std::span<const double> row, const ornis64_frame &record, std::string &error);
  bool SetProcessed(std::span<const double> values, std::span<const uint8_t> saturated,
                    const std::string &name, const std::string &units, std::string &error);
  // Writes the end time and closes the file, which is readable afterwards
  // also when an Append failed.
  bool Close(std::string &error);
  bool Created() const;
  uint64_t Frames() const;

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::vector<uint16_t> words_;
};

}  // namespace cli
