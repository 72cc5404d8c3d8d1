// SPDX-License-Identifier: LGPL-2.1-or-later
// Whether a grab lost frames, from what the library knows: the loss mark in
// each frame's record and the stream counters of the run (a run's counters:
// stream_counts::CountsSince).
#pragma once

#include <ornis64.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct NamedCount {
  const char *name;  // as ornis64.h names the field
  uint64_t value;
};

// Every counter, by its name.
std::vector<NamedCount> StreamCounts(const ornis64_stream_stats &run);
// The counters that tell of data dropped or thrown away, by their names.
std::vector<NamedCount> DropCounts(const ornis64_stream_stats &run);
// True when any of them is not 0.
bool AnyDropCount(const ornis64_stream_stats &run);
// "transfers_short 0, transfers_overflow 0, ..., frames_discarded 0"
std::string DropCountsText(const ornis64_stream_stats &run);

// The frames of a grab whose record says frames were lost before them.
class LossMarks {
 public:
  // `number`: the frame's number in the grab, from 1.
  void Note(std::size_t number, uint32_t flags);
  std::size_t Count() const { return count_; }
  std::size_t First() const { return first_; }

 private:
  std::size_t count_ = 0;
  std::size_t first_ = 0;
};

// Why frames are known to be missing, empty when none are: marked frames,
// or counters of the run that tell of dropped data (frames thrown away at a
// start are not lost).
std::string LossReport(const LossMarks &marks, const ornis64_stream_stats &run);

}  // namespace cli
