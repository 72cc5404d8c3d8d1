// The virtual camera's wire log as a list, read through vcam.h: in process
// from libvcam.so, or in the real-stack guest over the side channel.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "vcam.h"

// The first `limit` logged entries of `kind` (VCAM_LOG_CONTROL or
// VCAM_LOG_BULK), oldest first.
inline std::vector<vcam_log_entry> wire_log_entries(int kind,
                                                    size_t limit = std::numeric_limits<size_t>::max()) {
  std::vector<vcam_log_entry> entries;
  for (int i = 0; i < vcam_log_count() && entries.size() < limit; ++i) {
    vcam_log_entry e{};
    if (vcam_log_get(i, &e) == 0 && e.kind == kind) entries.push_back(e);
  }
  return entries;
}

// Control transfers logged since the last vcam_log_clear().
inline std::vector<vcam_log_entry> control_log() { return wire_log_entries(VCAM_LOG_CONTROL); }
