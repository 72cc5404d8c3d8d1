// Transfers queued on bulk endpoint 0x86, carried out in the camera's own
// time. sync() replays what happened since it last ran, event by event: each
// frame made at its time (kept when the device buffer has room then), each
// transfer started when the bus is free after its submission, filled from
// the frames present at each step and ended when its last packet has crossed
// the bus. Whoever calls in (the thread handling events, a command, a test)
// only brings the replay up to its moment; none of them decides a loss.
#include <algorithm>
#include <cstring>

#include "camera.h"

namespace vcam {

TimePoint Camera::carry(size_t bytes, TimePoint from) {
  if (bus_rate_ <= 0 || bytes == 0) return from;
  auto duration = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / bus_rate_));
  bus_free_at_ = std::max(from, bus_free_at_) + duration;
  return bus_free_at_;
}

int Camera::queue_bulk(uint64_t session, const void *owner, void *token, std::span<uint8_t> buffer,
                       unsigned timeout_ms) {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::now();
  sync(now);  // may end the session (an injected fault)
  if (!connected_locked(session)) return usb_error::kNoDevice;
  Queued q;
  q.owner = owner;
  q.token = token;
  q.buffer = buffer;
  q.timeout_ms = timeout_ms;
  q.submitted = now;
  queue_.push_back(q);
  return 0;
}

void Camera::end_front(int result, TimePoint at) {
  const Queued &q = queue_.front();
  ended_.push_back({q.owner, {q.token, result, static_cast<int>(q.moved)}, at});
  queue_.pop_front();
  front_free_at_ = std::max(front_free_at_, at);
}

void Camera::fail_queued(int result, TimePoint at) {
  for (EndedAt &e : ended_)
    if (e.at > at) {  // its bytes had not crossed the bus yet
      e.ended.result = result;
      e.at = at;
    }
  while (!queue_.empty()) end_front(result, at);
}

void Camera::start_front(TimePoint start) {
  Queued &q = queue_.front();
  q.started = true;
  q.landed_at = start;
  q.deadline = q.timeout_ms == 0 ? TimePoint::max() : start + std::chrono::milliseconds(q.timeout_ms);
  switch (begin_bulk_locked()) {
    case BulkFault::kNone: break;
    case BulkFault::kTimeout: q.hanging = true; return;
    case BulkFault::kShort: {
      const size_t half = q.buffer.size() / 2;
      std::memset(q.buffer.data(), 0, half);
      q.moved = half;
      end_front(0, carry(half, start));
      return;
    }
    case BulkFault::kOverflow: end_front(usb_error::kOverflow, start); return;
    case BulkFault::kStall:
      halted_ = true;
      end_front(usb_error::kPipe, start);
      return;
    case BulkFault::kNoDevice:
      end_front(usb_error::kNoDevice, start);
      unplug_locked();  // ends the others too
      return;
    case BulkFault::kIo:
    default: end_front(usb_error::kIo, start); return;
  }
  if (halted_) end_front(usb_error::kPipe, start);
}

TimePoint Camera::front_step_time() const {
  const Queued &q = queue_.front();
  if (!q.started) return std::max({q.submitted, bus_free_at_, front_free_at_});
  if (q.hanging) return q.deadline;
  // The next packets go when the bus is free and there are frames to send.
  const TimePoint data = buffer_.empty() ? clock_.next_due() : q.landed_at;
  return std::min(q.deadline, std::max({data, bus_free_at_, q.landed_at}));
}

bool Camera::advance_front(TimePoint now) {
  Queued &q = queue_.front();
  const TimePoint at = front_step_time();
  if (at > now) return false;
  event_at_ = at;
  produce_until(at);
  if (!q.started) {
    start_front(at);
    return true;
  }
  if (at >= q.deadline) {
    end_front(usb_error::kTimeout, std::max(at, q.landed_at));
    return true;
  }
  FrameBuffer::Take take = buffer_.take(q.buffer.subspan(q.moved));
  q.moved += take.bytes;
  if (take.bytes > 0) q.landed_at = carry(take.bytes, at);
  if (take.error != 0) {
    end_front(take.error, q.landed_at);
  } else if (take.complete) {
    if (bulk_fault_.after > 0) --bulk_fault_.after;
    end_front(0, q.landed_at);
  }
  return true;
}

void Camera::sync(TimePoint now) {
  if (!advancing_) {
    advancing_ = true;
    while (!queue_.empty() && advance_front(now)) {
    }
    advancing_ = false;
  }
  produce_until(now);
}

void Camera::cancel_queued(void *token) {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::now();
  sync(now);
  for (EndedAt &e : ended_)
    if (e.ended.token == token && e.at > now) {
      e.ended.result = usb_error::kInterrupted;
      e.at = now;
      bus_free_at_ = std::min(bus_free_at_, now);
    }
  auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Queued &q) { return q.token == token; });
  if (it == queue_.end()) return;
  if (it == queue_.begin() && it->started) {
    bus_free_at_ = std::min(bus_free_at_, now);
    front_free_at_ = now;
  }
  ended_.push_back({it->owner, {it->token, usb_error::kInterrupted, static_cast<int>(it->moved)}, now});
  queue_.erase(it);
}

TimePoint Camera::collect(const void *owner, TimePoint now, std::vector<Ended> &out, size_t &remaining) {
  std::lock_guard lock(mutex_);
  sync(now);
  TimePoint next = TimePoint::max();
  remaining = 0;
  for (auto it = ended_.begin(); it != ended_.end();) {
    if (it->owner != owner) {
      ++it;
    } else if (it->at <= now) {
      out.push_back(it->ended);
      it = ended_.erase(it);
    } else {
      next = std::min(next, it->at);
      ++remaining;
      ++it;
    }
  }
  for (const Queued &q : queue_)
    if (q.owner == owner) ++remaining;
  if (!queue_.empty()) next = std::min(next, front_wake_time());
  return next;
}

TimePoint Camera::front_wake_time() const {
  const TimePoint step = front_step_time();
  const Queued &q = queue_.front();
  if (!q.started || q.hanging || step >= q.deadline || bus_rate_ <= 0) return step;
  // The transfer cannot end before the packets it takes next have crossed
  // the bus: the rest of the front frame, or the next frame while it waits
  // for one. Nobody needs to look earlier.
  const size_t next_bytes = buffer_.empty() ? mcu2_.get(mcu2_reg::kPacketLength) : buffer_.front_remaining();
  const size_t bytes = std::min(q.buffer.size() - q.moved, next_bytes);
  const auto crossing = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / bus_rate_));
  return std::min(q.deadline, step + crossing);
}

void Camera::cancel_all_queued(const void *owner, std::vector<Ended> &out) {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::now();
  sync(now);
  for (auto it = ended_.begin(); it != ended_.end();) {
    if (it->owner != owner) {
      ++it;
      continue;
    }
    if (it->at > now) it->ended.result = usb_error::kInterrupted;
    out.push_back(it->ended);
    it = ended_.erase(it);
  }
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->owner != owner) {
      ++it;
      continue;
    }
    if (it == queue_.begin() && it->started) {
      bus_free_at_ = std::min(bus_free_at_, now);
      front_free_at_ = now;
    }
    out.push_back({it->token, usb_error::kInterrupted, static_cast<int>(it->moved)});
    it = queue_.erase(it);
  }
}

}  // namespace vcam
