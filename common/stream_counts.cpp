// SPDX-License-Identifier: LGPL-2.1-or-later
#include "stream_counts.h"

namespace stream_counts {

// Turns running totals into one run's counts by subtracting a start snapshot from a later one,
// counter by counter. The comparison comes before the unsigned subtraction, so 10 then 4 gives 0
// instead of wrapping to a huge number.
uint64_t CountSince(uint64_t start, uint64_t now) { return now >= start ? now - start : 0; }

ornis64_stream_stats CountsSince(const ornis64_stream_stats &start, const ornis64_stream_stats &now) {
  // Zeroed first: a counter newly added to the struct reads 0 until it gets its own line here.
  ornis64_stream_stats run{};
  run.frames_delivered = CountSince(start.frames_delivered, now.frames_delivered);
  run.bytes_delivered = CountSince(start.bytes_delivered, now.bytes_delivered);
  run.transfers_completed = CountSince(start.transfers_completed, now.transfers_completed);
  run.transfers_short = CountSince(start.transfers_short, now.transfers_short);
  run.transfers_overflow = CountSince(start.transfers_overflow, now.transfers_overflow);
  run.transfer_errors = CountSince(start.transfer_errors, now.transfer_errors);
  run.ring_full = CountSince(start.ring_full, now.ring_full);
  run.camera_drops = CountSince(start.camera_drops, now.camera_drops);
  run.frames_discarded = CountSince(start.frames_discarded, now.frames_discarded);
  return run;
}

uint64_t DroppedTransfers(const ornis64_stream_stats &stats) {
  // The three counters are disjoint, so no transfer is summed twice.
  return stats.transfers_short + stats.transfers_overflow + stats.transfer_errors;
}

}  // namespace stream_counts
