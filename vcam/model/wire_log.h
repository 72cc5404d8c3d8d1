// What crossed the wire to the cameras: control transfers always, bulk
// transfers when enabled. Each front end keeps one: libvcam.so hands it to
// tests through vcam_log_*, the redir server through its side channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "usb_types.h"

namespace vcam {

struct WireEntry {
  enum Kind { kControl = 1, kBulk = 2 };  // the values of vcam.h's vcam_log_kind
  int kind = kControl;
  int device = 0;             // device id
  Setup setup;                // control only
  uint8_t endpoint = 0;       // bulk only
  int length = 0;             // bulk: bytes asked
  unsigned timeout = 0;       // as the host gave it
  int result = 0;             // bytes moved, or a usb_error
  int transferred = 0;        // bulk: bytes moved
  int data_length = 0;        // all OUT data sent or IN data delivered
  std::vector<uint8_t> data;  // the first kKeptBytes of them
  size_t ordinal = 0;         // position among the entries of its kind since the last clear
};

class WireLog {
 public:
  static constexpr size_t kKeptBytes = 64;
  // A full log either lets its oldest entries give way or stops growing.
  enum class WhenFull { kDropOldest, kKeepFirst };

  WireLog(size_t max_entries, WhenFull when_full) : max_entries_(max_entries), when_full_(when_full) {}

  void add_control(int device, const Setup &setup, std::span<const uint8_t> data, unsigned timeout,
                   int result);
  void add_bulk(int device, uint8_t endpoint, int length, unsigned timeout, int result, int transferred);

  void clear();
  void set_bulk(bool enabled);
  bool bulk() const;
  size_t size() const;
  // Entry i, 0 the oldest kept.
  std::optional<WireEntry> at(size_t i) const;

 private:
  void add(WireEntry entry);

  const size_t max_entries_;
  const WhenFull when_full_;
  mutable std::mutex mutex_;
  std::deque<WireEntry> entries_;
  bool bulk_ = false;
  size_t controls_ = 0;
  size_t bulks_ = 0;
};

}  // namespace vcam
