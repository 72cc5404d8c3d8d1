// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's stream counters (ornis64_stream_stats) of one run: they
// count since the camera was opened, so a run takes what they said at its
// start from what they say now.
#pragma once

#include <ornis64.h>

#include <cstdint>

namespace stream_counts {

// `now` minus `start`; 0 when the counter went back (it was reset meanwhile,
// by another open).
uint64_t CountSince(uint64_t start, uint64_t now);

// Every counter of `now` minus what it said at `start`, as CountSince.
ornis64_stream_stats CountsSince(const ornis64_stream_stats &start, const ornis64_stream_stats &now);

// Transfers dropped whole, each one frame that never reached the FIFO: it
// came short, too long, or failed. A full ring only delays transfers.
uint64_t DroppedTransfers(const ornis64_stream_stats &stats);

}  // namespace stream_counts
