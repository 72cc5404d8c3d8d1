#include "events.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "libusb_objects.h"
#include "state.h"

namespace vcam {

Events::Events() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

Events::~Events() {
  if (fd_ >= 0) ::close(fd_);
}

Events::TimePoint deadline_of(const struct timeval *tv) {
  const auto now = std::chrono::steady_clock::now();
  if (tv == nullptr) return now + std::chrono::seconds(60);
  if (tv->tv_sec < 0 || tv->tv_usec < 0) return now;
  return now + std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
}

// The descriptor is a timer: readable once it has expired, which it does at
// once to signal and at the next bulk transfer's time to wake a poll().
void Events::signal_fd() {
  if (fd_ < 0) return;
  const itimerspec soon{{0, 0}, {0, 1}};
  timerfd_settime(fd_, 0, &soon, nullptr);
}

void Events::clear_fd() {
  uint64_t expirations;
  if (fd_ >= 0) (void)!::read(fd_, &expirations, sizeof expirations);
}

void Events::arm_fd(TimePoint at) {
  if (fd_ < 0) return;
  itimerspec when{};
  if (at != TimePoint::max()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    when.it_value.tv_sec = static_cast<time_t>(std::max<int64_t>(0, ns) / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(std::max<int64_t>(1, ns % 1000000000));
  }
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

int Events::fd() {
  std::lock_guard lock(mutex);
  // Until the next look arms it, a poll() must not sleep past a completion
  // or a bulk transfer that may be under way.
  if (!polled_ && (!done_.empty() || !hotplug_.empty() || pokes_ > 0)) signal_fd();
  polled_ = true;
  return fd_;
}

void Events::complete_locked(libusb_transfer *t) {
  transfer_private(t).done = true;
  // A system call: only while someone polls the descriptor.
  if (polled_ && done_.empty() && hotplug_.empty()) signal_fd();
  done_.push_back(t);
  changed_.notify_all();
}

void Events::orphan_locked(const libusb_device_handle *h) {
  for (libusb_transfer *t : done_)
    if (t->dev_handle == h) transfer_private(t).orphaned = true;
}

void Events::post_hotplug(HotplugEvent event) {
  std::lock_guard lock(mutex);
  if (polled_ && done_.empty() && hotplug_.empty()) signal_fd();
  hotplug_.push_back(std::move(event));
  changed_.notify_all();
}

namespace {

// A high-speed host controller tells of completions at the end of a
// microframe: so does the virtual bus, which saves the thread that handles
// events a wake-up for each of the transfers that end within one.
constexpr std::chrono::microseconds kMicroframe{125};

Events::TimePoint microframe_after(Events::TimePoint t) {
  if (t == Events::TimePoint::max()) return t;
  const auto since_epoch = t.time_since_epoch();
  const auto into = since_epoch % kMicroframe;
  return into == Events::TimePoint::duration::zero() ? t : t - into + kMicroframe;
}

}  // namespace

void Events::poke() {
  std::lock_guard lock(mutex);
  ++pokes_;
  if (polled_) signal_fd();
  changed_.notify_all();
}

void Events::wait_for_collection(std::unique_lock<std::mutex> &lock) {
  changed_.wait(lock, [&] { return !collecting_; });
}

void Events::run_locked(std::unique_lock<std::mutex> &lock, TimePoint deadline, int *completed) {
  const auto ready = [&] {
    return !done_.empty() || !hotplug_.empty() || interrupted_ || (completed != nullptr && *completed);
  };
  TimePoint next = TimePoint::max();
  uint64_t pokes = pokes_;
  for (;;) {
    pokes = pokes_;
    if (bulk_collector) {
      collecting_ = true;
      lock.unlock();
      next = bulk_collector();
      lock.lock();
      collecting_ = false;
      changed_.notify_all();
    }
    if (ready() || std::chrono::steady_clock::now() >= deadline) break;
    changed_.wait_until(lock, std::min(deadline, microframe_after(next)),
                        [&] { return ready() || pokes_ != pokes; });
  }
  interrupted_ = false;
  if (polled_) clear_fd();
  std::vector<HotplugEvent> arrivals;
  arrivals.swap(hotplug_);
  std::deque<libusb_transfer *> batch;
  batch.swap(done_);
  for (libusb_transfer *t : batch) {
    TransferPrivate &p = transfer_private(t);
    p.done = false;
    p.in_flight = false;
    state().transfers_in_flight.fetch_sub(1);
    if (p.orphaned) {
      state().misuse("a transfer callback runs after libusb_close of its handle");
      continue;
    }
    libusb_device_handle *h = t->dev_handle;
    --h->in_flight;
    if (h->released && t->type != LIBUSB_TRANSFER_TYPE_CONTROL)
      state().misuse("a transfer callback runs after its interface was released");
  }
  lock.unlock();
  if (!arrivals.empty() && hotplug_handler) hotplug_handler(arrivals);
  for (libusb_transfer *t : batch) {
    const bool free_it = (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
    if (t->callback != nullptr) t->callback(t);
    if (free_it) libusb_free_transfer(t);
  }
  lock.lock();
  if (polled_) {
    // What came meanwhile is there now; else the next transfer is due then.
    if (!done_.empty() || !hotplug_.empty() || interrupted_ || pokes_ != pokes)
      signal_fd();
    else
      arm_fd(next);
  }
}

int Events::handle(TimePoint deadline, int *completed) {
  if (this_thread_handles()) return LIBUSB_ERROR_BUSY;  // called from a callback
  std::unique_lock lock(mutex);
  if (handler_active_) {
    // Another thread handles events (and may run our callbacks): wait for
    // it to finish a round, as a libusb event waiter does.
    const uint64_t round = rounds_;
    // This path runs no callback. The counter shows a finished round even if the lock is taken
    // again at once, as when rounds_ goes from 7 to 8.
    changed_.wait_until(lock, deadline, [&] {
      return rounds_ != round || !handler_active_ || (completed != nullptr && *completed);
    });
    return 0;
  }
  handler_active_ = true;
  handler_ = std::this_thread::get_id();
  run_locked(lock, deadline, completed);
  release_events_locked();
  lock.unlock();
  wake_waiters();
  return 0;
}

int Events::handle_locked(TimePoint deadline) {
  std::unique_lock lock(mutex);
  if (!handler_active_ || handler_ != std::this_thread::get_id()) return LIBUSB_ERROR_INVALID_PARAM;
  run_locked(lock, deadline, nullptr);
  return 0;
}

void Events::release_events_locked() {
  handler_active_ = false;
  handler_ = {};
  ++rounds_;
  changed_.notify_all();
}

// Call without `mutex`: a thread may hold the waiters lock while handler_active() takes `mutex`,
// and the reverse order could deadlock.
void Events::wake_waiters() {
  std::lock_guard lock(waiters_mutex_);
  waiters_.notify_all();
}

void Events::lock_events() {
  std::unique_lock lock(mutex);
  changed_.wait(lock, [&] { return !handler_active_; });
  handler_active_ = true;
  handler_ = std::this_thread::get_id();
}

bool Events::try_lock_events() {
  std::lock_guard lock(mutex);
  if (handler_active_) return false;
  handler_active_ = true;
  handler_ = std::this_thread::get_id();
  return true;
}

void Events::unlock_events() {
  {
    std::lock_guard lock(mutex);
    if (!handler_active_) return;
    release_events_locked();
  }
  wake_waiters();
}

bool Events::handler_active() {
  std::lock_guard lock(mutex);
  return handler_active_;
}

bool Events::this_thread_handles() {
  std::lock_guard lock(mutex);
  return handler_active_ && handler_ == std::this_thread::get_id();
}

void Events::interrupt() {
  {
    std::lock_guard lock(mutex);
    interrupted_ = true;
    signal_fd();
    changed_.notify_all();
  }
  wake_waiters();
}

bool Events::wait_for_event(TimePoint deadline) {
  // Adopts the mutex locked by lock_waiters(); release() below leaves it locked for the caller. A
  // false result may be a spurious wake-up, so the caller rechecks its condition.
  std::unique_lock lock(waiters_mutex_, std::adopt_lock);
  bool timed_out = false;
  if (deadline == TimePoint::max())
    waiters_.wait(lock);
  else
    timed_out = waiters_.wait_until(lock, deadline) == std::cv_status::timeout;
  lock.release();
  return timed_out;
}

}  // namespace vcam
