// The pixel stream on bulk endpoint 0x86: packet rules, bus pacing, real
// timeouts and injected faults.
#include <algorithm>
#include <cstring>

#include "camera.h"

namespace vcam {
namespace {

// Longest single wait, so that "no limit" never overflows a clock.
constexpr auto kLongestWait = std::chrono::hours(1);
// At most this much of a late wake-up from a pacing sleep is made up by the
// next transfer.
constexpr auto kMostLateness = std::chrono::milliseconds(2);

bool cancelled(const std::atomic<bool> *cancel) { return cancel != nullptr && cancel->load(); }

TimePoint deadline_after(TimePoint now, unsigned timeout_ms) {
  return timeout_ms == 0 ? TimePoint::max() : now + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

TimePoint Camera::pace(size_t bytes, TimePoint now) {
  if (bus_rate_ <= 0 || bytes == 0) return now;
  auto duration = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / bus_rate_));
  // A pacing sleep that woke late held the bus idle only in the simulation,
  // not on a real bus: the next transfer may start that much earlier. Time in
  // which no transfer was pending is lost, as on a real bus.
  bus_free_at_ = std::max(now - pacing_lateness_, bus_free_at_) + duration;
  pacing_lateness_ = Clock::duration::zero();
  return bus_free_at_;
}

Camera::BulkStep Camera::step_locked(std::span<uint8_t> space, TimePoint now) {
  sync(now);
  FrameBuffer::Take take = buffer_.take(space);
  BulkStep step;
  step.error = take.error;
  step.bytes = take.bytes;
  step.complete = take.complete;
  step.done_at = pace(take.bytes, now);
  return step;
}

BulkFault Camera::begin_bulk_locked() {
  FaultPlan &p = bulk_fault_;
  if (p.fault == BulkFault::kNone || p.after > 0 || p.count == 0) return BulkFault::kNone;
  BulkFault fault = p.fault;
  if (p.count > 0 && --p.count == 0) p.fault = BulkFault::kNone;
  return fault;
}

BulkFault Camera::begin_bulk() {
  std::lock_guard lock(mutex_);
  return begin_bulk_locked();
}

void Camera::end_bulk(int result) {
  std::lock_guard lock(mutex_);
  if (result == 0 && bulk_fault_.after > 0) --bulk_fault_.after;
}

Camera::BulkStep Camera::bulk_step(uint64_t session, std::span<uint8_t> space, TimePoint now) {
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return {usb_error::kNoDevice, 0, true, now};
  return step_locked(space, now);
}

TimePoint Camera::next_data_time() {
  std::lock_guard lock(mutex_);
  TimePoint now = Clock::now();
  sync(now);
  if (!buffer_.empty()) return std::max(now, bus_free_at_);
  return clock_.next_due();
}

void Camera::wait_until(TimePoint deadline) {
  std::unique_lock lock(mutex_);
  TimePoint now = Clock::now();
  changed_.wait_until(lock, std::min(deadline, now + kLongestWait));
}

int Camera::faulted_bulk(std::unique_lock<std::mutex> &lock, uint64_t session, BulkFault fault,
                         std::span<uint8_t> buffer, unsigned timeout_ms, int &transferred,
                         const std::atomic<bool> *cancel) {
  switch (fault) {
    case BulkFault::kTimeout: {
      TimePoint deadline = deadline_after(Clock::now(), timeout_ms);
      while (connected_locked(session) && !cancelled(cancel) && Clock::now() < deadline)
        changed_.wait_until(lock, std::min(deadline, Clock::now() + kLongestWait));
      if (!connected_locked(session)) return usb_error::kNoDevice;
      return cancelled(cancel) ? usb_error::kInterrupted : usb_error::kTimeout;
    }
    case BulkFault::kShort: {
      size_t half = buffer.size() / 2;
      std::memset(buffer.data(), 0, half);
      TimePoint done = pace(half, Clock::now());
      changed_.wait_until(lock, done, [&] { return !connected_locked(session); });
      if (!connected_locked(session)) return usb_error::kNoDevice;
      transferred = static_cast<int>(half);
      return 0;
    }
    case BulkFault::kOverflow: return usb_error::kOverflow;
    case BulkFault::kStall: halted_ = true; return usb_error::kPipe;
    case BulkFault::kNoDevice: unplug_locked(); return usb_error::kNoDevice;
    case BulkFault::kIo:
    default: return usb_error::kIo;
  }
}

int Camera::clear_halt(uint64_t session, uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  sync(Clock::now());  // queued transfers that started before this fail still
  if (endpoint == kBulkInEndpoint) halted_ = false;
  return 0;
}

int Camera::bulk(uint64_t session, uint8_t endpoint, std::span<uint8_t> buffer, unsigned timeout_ms,
                 int &transferred, const std::atomic<bool> *cancel) {
  transferred = 0;
  std::unique_lock lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  if (endpoint != kBulkInEndpoint) return usb_error::kIo;
  if (cancelled(cancel)) return usb_error::kInterrupted;
  BulkFault fault = begin_bulk_locked();
  if (fault != BulkFault::kNone)
    return faulted_bulk(lock, session, fault, buffer, timeout_ms, transferred, cancel);
  if (halted_) return usb_error::kPipe;

  const TimePoint deadline = deadline_after(Clock::now(), timeout_ms);
  size_t moved = 0;
  for (;;) {
    BulkStep step = step_locked(buffer.subspan(moved), Clock::now());
    moved += step.bytes;
    transferred = static_cast<int>(moved);
    if (step.bytes > 0 || step.error != 0) {
      // The bytes take their time on the bus; unplugging loses them, a
      // cancellation ends the transfer with what came so far.
      changed_.wait_until(lock, step.done_at,
                          [&] { return !connected_locked(session) || cancelled(cancel); });
      if (!connected_locked(session)) return usb_error::kNoDevice;
      if (cancelled(cancel) && Clock::now() < step.done_at) return usb_error::kInterrupted;
      pacing_lateness_ =
          std::clamp<Clock::duration>(Clock::now() - step.done_at, Clock::duration::zero(), kMostLateness);
    }
    if (step.error != 0) return step.error;
    if (step.complete) {
      if (bulk_fault_.after > 0) --bulk_fault_.after;
      return 0;
    }
    TimePoint now = Clock::now();
    if (now >= deadline) return usb_error::kTimeout;
    if (cancelled(cancel)) return usb_error::kInterrupted;
    // Sleep until the next frame is finished, the timeout, or a change
    // (a command, a FIFO reset, unplugging, a cancellation).
    const TimePoint due = clock_.next_due();
    changed_.wait_until(lock, std::min({deadline, due, now + kLongestWait}));
    if (!connected_locked(session)) return usb_error::kNoDevice;
    if (cancelled(cancel)) return usb_error::kInterrupted;
    // A host waiting for data takes a frame as soon as it is finished: a
    // late wake-up here is the simulation's, and the bus may make it up.
    const TimePoint woke = Clock::now();
    if (due <= woke)
      pacing_lateness_ = std::clamp<Clock::duration>(woke - due, Clock::duration::zero(), kMostLateness);
  }
}

}  // namespace vcam
