/*
 * Keeps a bounded, mutex-guarded queue of transfer records, oldest first. Control transfers are
 * recorded unconditionally and bulk transfers only while enabled; both build a zeroed entry and
 * hand it to add(), which takes the lock. Readers receive copies, so a later add or clear cannot
 * change what they hold.
 */
#include "wire_log.h"

#include <algorithm>
#include <cstring>

namespace vcam {

void WireLog::add(const vcam_log_entry &e) {
  std::lock_guard lock(mutex_);
  // Dropping the front shifts every index down by one, so an index is stable only until the log is
  // full.
  if (entries_.size() >= kMaxEntries) entries_.pop_front();
  entries_.push_back(e);
}

void WireLog::control(int device, uint8_t bm_request_type, uint8_t b_request, uint16_t w_value,
                      uint16_t w_index, uint16_t w_length, std::span<const uint8_t> data,
                      unsigned timeout, int result) {
  vcam_log_entry e{};
  e.kind = VCAM_LOG_CONTROL;
  e.device = device;
  e.bm_request_type = bm_request_type;
  e.b_request = b_request;
  e.w_value = w_value;
  e.w_index = w_index;
  e.w_length = w_length;
  e.timeout = timeout;
  e.result = result;
  // The length is the full one even when the bytes below are cut to the entry's array.
  e.data_length = static_cast<int>(data.size());
  if (!data.empty()) std::memcpy(e.data, data.data(), std::min(data.size(), sizeof e.data));
  add(e);
}

void WireLog::bulk(int device, uint8_t endpoint, int length, unsigned timeout, int result,
                   int transferred) {
  if (!bulk_enabled_) return;
  vcam_log_entry e{};
  e.kind = VCAM_LOG_BULK;
  e.device = device;
  e.endpoint = endpoint;
  e.length = length;
  e.timeout = timeout;
  e.result = result;
  e.transferred = transferred;
  add(e);
}

void WireLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

int WireLog::count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

bool WireLog::get(int i, vcam_log_entry &out) const {
  std::lock_guard lock(mutex_);
  if (i < 0 || i >= static_cast<int>(entries_.size())) return false;
  out = entries_[static_cast<size_t>(i)];
  return true;
}

}  // namespace vcam
