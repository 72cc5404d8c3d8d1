// SPDX-License-Identifier: LGPL-2.1-or-later
#include "stream_loss.h"

#include "stream_counts.h"

namespace cli {

// Turns the stream counters of a run and the loss marks of its frames into name/value lists and
// readable text. DropCounts holds the one list of loss counters: StreamCounts appends it to three
// totals, while AnyDropCount and DropCountsText loop over it, so a counter added there reaches all
// three. LossReport picks its own fields and does not follow that list.
std::vector<NamedCount> StreamCounts(const ornis64_stream_stats &run) {
  std::vector<NamedCount> counts = {{"frames_delivered", run.frames_delivered},
                                    {"bytes_delivered", run.bytes_delivered},
                                    {"transfers_completed", run.transfers_completed}};
  for (const NamedCount &count : DropCounts(run)) counts.push_back(count);
  return counts;
}

// The names are string literals, so the pointers in the result outlive it. The order here is also
// the order in DropCountsText.
std::vector<NamedCount> DropCounts(const ornis64_stream_stats &run) {
  return {{"transfers_short", run.transfers_short}, {"transfers_overflow", run.transfers_overflow},
          {"transfer_errors", run.transfer_errors}, {"ring_full", run.ring_full},
          {"camera_drops", run.camera_drops},       {"frames_discarded", run.frames_discarded}};
}

bool AnyDropCount(const ornis64_stream_stats &run) {
  for (const NamedCount &count : DropCounts(run))
    if (count.value != 0) return true;
  return false;
}

std::string DropCountsText(const ornis64_stream_stats &run) {
  std::string text;
  for (const NamedCount &count : DropCounts(run)) {
    if (!text.empty()) text += ", ";
    text += count.name;
    text += ' ';
    text += std::to_string(count.value);
  }
  return text;
}

void LossMarks::Note(std::size_t number, uint32_t flags) {
  if ((flags & ORNIS64_FRAME_LOSS_BEFORE) == 0) return;
  // The test sees the count before the increment, so only the first mark sets first_: marks on
  // frames 4 and 9 leave first_ at 4 and count_ at 2.
  if (count_++ == 0) first_ = number;
}

std::string LossReport(const LossMarks &marks, const ornis64_stream_stats &run) {
  std::vector<std::string> reasons;
  // The library marks the first frame it delivers after a loss it knows of;
  // the camera's own report comes a little late, so the gap may lie a few
  // frames earlier.
  if (marks.Count() == 1)
    reasons.push_back("the library marked frame " + std::to_string(marks.First()) +
                      " as coming after lost frames");
  if (marks.Count() > 1)
    reasons.push_back("the library marked " + std::to_string(marks.Count()) +
                      " frames as coming after lost frames, the first frame " +
                      std::to_string(marks.First()));
  if (run.camera_drops != 0) reasons.push_back("the camera dropped frames that its buffer could not hold");
  const uint64_t dropped = stream_counts::DroppedTransfers(run);
  if (dropped != 0)
    reasons.push_back("the library dropped " + std::to_string(dropped) + " transfer" +
                      (dropped == 1 ? "" : "s"));
  if (run.ring_full != 0) reasons.push_back("the library's buffer was full");
  std::string text;
  // Only the first reason finds text empty, so "; " stands between reasons and never at an end.
  for (const std::string &reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
}

}  // namespace cli
