// What crossed the wire to the camera: vendor control transfers always, bulk
// transfers when enabled. The side channel hands it to the guest tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "usb_types.h"

namespace vcam::redir {

struct WireEntry {
  enum Kind { kControl = 1, kBulk = 2 };
  int kind = kControl;
  Setup setup;              // control only
  uint8_t endpoint = 0;     // bulk only
  int length = 0;           // bulk: bytes asked
  int result = 0;           // bytes moved, or a usb_error
  int transferred = 0;      // bulk: bytes moved
  std::vector<uint8_t> data;  // OUT data sent or IN data delivered, first 64 bytes
  int data_length = 0;        // all OUT data sent or IN data delivered
  size_t ordinal = 0;         // position among the entries of its kind
};

class WireLog {
 public:
  void clear() {
    entries_.clear();
    controls_ = bulks_ = 0;
  }
  void set_bulk(bool enabled) { bulk_ = enabled; }
  bool bulk() const { return bulk_; }
  void add_control(const Setup &setup, std::span<const uint8_t> data, int result);
  void add_bulk(uint8_t endpoint, int length, int result, int transferred);
  size_t size() const { return entries_.size(); }
  const WireEntry &at(size_t i) const { return entries_.at(i); }

 private:
  static constexpr size_t kKeptBytes = 64;
  // A long stream log stops growing here; the entries kept are the first ones.
  static constexpr size_t kMaxEntries = 100000;
  std::vector<WireEntry> entries_;
  bool bulk_ = false;
  size_t controls_ = 0;
  size_t bulks_ = 0;
};

}  // namespace vcam::redir
