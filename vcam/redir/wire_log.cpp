/*
 * Appends transfers to a bounded list, numbering control and bulk entries separately.
 */
#include "wire_log.h"

#include <algorithm>

namespace vcam::redir {

void WireLog::add_control(const Setup &setup, std::span<const uint8_t> data, int result) {
  // Returning before the counter moves means a dropped transfer uses up no ordinal.
  if (entries_.size() >= kMaxEntries) return;
  WireEntry e;
  e.kind = WireEntry::kControl;
  e.ordinal = controls_++;
  e.setup = setup;
  e.result = result;
  // The full size is kept beside the shortened copy: 100 bytes give data_length 100 and 64 stored
  // bytes.
  e.data_length = static_cast<int>(data.size());
  size_t n = std::min(data.size(), kKeptBytes);
  e.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  entries_.push_back(std::move(e));
}

void WireLog::add_bulk(uint8_t endpoint, int length, int result, int transferred) {
  if (!bulk_ || entries_.size() >= kMaxEntries) return;
  WireEntry e;
  e.kind = WireEntry::kBulk;
  e.ordinal = bulks_++;
  e.endpoint = endpoint;
  e.length = length;
  e.result = result;
  e.transferred = transferred;
  entries_.push_back(std::move(e));
}

}  // namespace vcam::redir
