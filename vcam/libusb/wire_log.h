// Record of every control transfer (and, when enabled, every bulk transfer)
// that crossed the libusb API, for tests to assert the bytes on the wire.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <span>

#include "vcam.h"

namespace vcam {

class WireLog {
 public:
  // The oldest entries give way beyond this many.
  static constexpr size_t kMaxEntries = 200000;

  void control(int device, uint8_t bm_request_type, uint8_t b_request, uint16_t w_value,
               uint16_t w_index, uint16_t w_length, std::span<const uint8_t> data,
               unsigned timeout, int result);
  void bulk(int device, uint8_t endpoint, int length, unsigned timeout, int result, int transferred);

  void clear();
  void enable_bulk(bool enabled) { bulk_enabled_ = enabled; }
  int count() const;
  bool get(int i, vcam_log_entry &out) const;

 private:
  void add(const vcam_log_entry &e);

  mutable std::mutex mutex_;
  std::deque<vcam_log_entry> entries_;
  std::atomic<bool> bulk_enabled_{false};
};

}  // namespace vcam
