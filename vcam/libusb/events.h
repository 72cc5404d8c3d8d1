// Event handling of one libusb context: the transfers that have completed
// and wait for their callbacks, the events lock that lets one thread at a
// time run callbacks, the event waiters, and a descriptor that becomes
// readable while completions wait or when the next bulk transfer is due (for
// programs that poll).
//
// As in libusb, callbacks run only inside event handling, on the thread that
// handles events, and never on two threads at once.
#pragma once

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../model/device.h"

namespace vcam {

// Our part of a libusb_transfer, stored in front of it.
struct TransferPrivate {
  libusb_context *ctx = nullptr;       // of its handle, set at submit
  std::atomic<bool> in_flight{false};  // submitted, callback not yet run
  std::atomic<bool> cancel{false};     // libusb_cancel_transfer was called
  bool done = false;                   // completed, callback pending
  bool orphaned = false;               // its handle was closed meanwhile
};

TransferPrivate &transfer_private(libusb_transfer *t);

// A device that arrived on the bus or left it.
struct HotplugEvent {
  std::shared_ptr<Device> device;
  uint64_t session = 0;
  bool arrived = false;
};

class Events {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  Events();
  ~Events();
  Events(const Events &) = delete;
  Events &operator=(const Events &) = delete;

  // Guards every transfer, handle queue and completion of this context.
  std::mutex mutex;

  // Queues a finished transfer for its callback; mutex held.
  void complete_locked(libusb_transfer *t);
  // Marks the completions of a closed handle that still wait; mutex held.
  void orphan_locked(const libusb_device_handle *h);
  // Queues a hot-plug event for the next round of event handling.
  void post_hotplug(HotplugEvent event);
  // Runs hot-plug callbacks inside event handling; set once at creation.
  std::function<void(const std::vector<HotplugEvent> &)> hotplug_handler;
  // Collects the bulk transfers that have ended and returns when more may
  // end; called without mutex at every look of event handling. Set once at
  // creation.
  std::function<TimePoint()> bulk_collector;
  // Something the next look may find: a submission, a cancellation, a
  // change on a device. Takes mutex.
  void poke();
  // Waits until no collection runs, so that a closing handle is not in one
  // any more; mutex held by `lock`.
  void wait_for_collection(std::unique_lock<std::mutex> &lock);

  // libusb_handle_events_timeout_completed.
  int handle(TimePoint deadline, int *completed);
  // libusb_handle_events_locked: the caller holds the events lock.
  int handle_locked(TimePoint deadline);

  void lock_events();
  bool try_lock_events();
  void unlock_events();
  bool handler_active();
  bool this_thread_handles();
  void interrupt();

  void lock_waiters() { waiters_mutex_.lock(); }
  void unlock_waiters() { waiters_mutex_.unlock(); }
  // Caller holds the waiters lock; true when the deadline passed.
  bool wait_for_event(TimePoint deadline);

  // The descriptor for poll(); it is kept up to date from the first call on.
  int fd();

 private:
  // Runs the callbacks of what has completed by `deadline`; the caller holds
  // the events lock, `lock` holds mutex.
  void run_locked(std::unique_lock<std::mutex> &lock, TimePoint deadline, int *completed);
  void release_events_locked();
  void signal_fd();
  void clear_fd();
  void arm_fd(TimePoint at);
  void wake_waiters();

  std::condition_variable changed_;  // completions, the events lock released, interrupts
  std::deque<libusb_transfer *> done_;
  std::vector<HotplugEvent> hotplug_;
  bool handler_active_ = false;
  std::thread::id handler_;
  uint64_t rounds_ = 0;  // event handling rounds finished
  bool interrupted_ = false;
  uint64_t pokes_ = 0;
  bool collecting_ = false;
  std::mutex waiters_mutex_;
  std::condition_variable waiters_;
  int fd_ = -1;          // timerfd: expired while completions wait, after an interrupt or when one is due
  bool polled_ = false;  // someone asked for fd(): keep it up to date
};

// Deadline of a libusb timeval; NULL waits as long as libusb_handle_events.
Events::TimePoint deadline_of(const struct timeval *tv);

}  // namespace vcam
