/*
 * Keeps a bounded list of transfers under one mutex, so that threads can record and read at the
 * same time. add_control() and add_bulk() build an entry without the lock and hand it to add(),
 * which decides under the lock whether it is stored and numbers it. Readers get copies, which
 * outlive later changes to the log.
 */
#include "wire_log.h"

#include <algorithm>

namespace vcam {
namespace {

// The fields every entry has.
WireEntry entry_of(WireEntry::Kind kind, int device, unsigned timeout, int result) {
  WireEntry e;
  e.kind = kind;
  e.device = device;
  e.timeout = timeout;
  e.result = result;
  return e;
}

}  // namespace

void WireLog::add(WireEntry entry) {
  std::lock_guard lock(mutex_);
  if (entry.kind == WireEntry::kBulk && !bulk_) return;
  if (entries_.size() >= max_entries_) {
    if (when_full_ == WhenFull::kKeepFirst) return;
    entries_.pop_front();
  }
  // Refused entries take no number. Numbering goes on when old entries give way: with room for
  // two, three control transfers leave ordinals 1 and 2.
  entry.ordinal = entry.kind == WireEntry::kControl ? controls_++ : bulks_++;
  entries_.push_back(std::move(entry));
}

void WireLog::add_control(int device, const Setup &setup, std::span<const uint8_t> data, unsigned timeout,
                          int result) {
  WireEntry e = entry_of(WireEntry::kControl, device, timeout, result);
  e.setup = setup;
  e.data_length = static_cast<int>(data.size());
  // A 100-byte transfer has data_length 100 but keeps 64 bytes.
  e.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kKeptBytes)));
  add(std::move(e));
}

void WireLog::add_bulk(int device, uint8_t endpoint, int length, unsigned timeout, int result,
                       int transferred) {
  WireEntry e = entry_of(WireEntry::kBulk, device, timeout, result);
  e.endpoint = endpoint;
  e.length = length;
  e.transferred = transferred;
  add(std::move(e));
}

void WireLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  // Numbering restarts for both kinds; the bulk switch stays as set.
  controls_ = bulks_ = 0;
}

void WireLog::set_bulk(bool enabled) {
  std::lock_guard lock(mutex_);
  bulk_ = enabled;
}

bool WireLog::bulk() const {
  std::lock_guard lock(mutex_);
  return bulk_;
}

size_t WireLog::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<WireEntry> WireLog::at(size_t i) const {
  std::lock_guard lock(mutex_);
  if (i >= entries_.size()) return std::nullopt;
  return entries_[i];
}

}  // namespace vcam
