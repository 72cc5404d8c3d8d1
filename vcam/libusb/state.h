// The virtual camera's process-wide state, built on first use by whichever
// libusb_* or vcam_* function runs first, and never torn down.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "../model/bus.h"
#include "../model/wire_log.h"

struct libusb_device_handle;

namespace vcam {

struct State {
  State();
  Bus bus;
  // vcam.h promises the newest 200000 entries.
  WireLog log{200000, WireLog::WhenFull::kDropOldest};
  int trace = 0;  // VCAM_TRACE: 1 control transfers to stderr, 2 also bulk transfers
  std::atomic<int> contexts{0};
  // libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG): a platform without it.
  std::atomic<bool> hotplug_capability{true};
  std::atomic<int> device_refs{0};
  std::atomic<int> transfers_in_flight{0};

  // Records a use of the libusb API that libusb leaves undefined or that
  // loses data (see vcam_misuse_count), and reports it on stderr.
  void misuse(const std::string &what);
  int misuse_count();
  std::string last_misuse();
  void clear_misuse();

  // Open handles, so that a submit on a closed one is recognised.
  void handle_opened(const libusb_device_handle *h);
  void handle_closed(const libusb_device_handle *h);
  bool handle_open(const libusb_device_handle *h);

  // Devices whose bulk completions come back out of step.
  void set_reordered(int device_id, bool enabled);
  bool reordered(int device_id);
  void clear_reordered();

 private:
  std::mutex mutex_;
  int misuse_count_ = 0;
  std::string last_misuse_;
  std::set<const libusb_device_handle *> handles_;
  std::set<int> reordered_;
};

State &state();

}  // namespace vcam
