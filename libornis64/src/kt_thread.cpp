#include "kt_thread.h"

#include <libusb.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <span>
#include <chrono>
#include <cmath>
#include <ctime>
#include <new>
#include <system_error>

#include "kt_debug_log.h"
#include "kt_fifo.h"
#include "kt_frame_records.h"
#include "ornis64.h"
#include "protocol.h"

namespace kt {

std::unique_ptr<TCameraReader> TCameraReader::Create(const Settings &settings) noexcept {
  if (settings.transfer_length <= 0) return nullptr;
  std::unique_ptr<TCameraReader> reader(new (std::nothrow) TCameraReader(settings));
  if (!reader || !reader->Allocate()) return nullptr;
  return reader;
}

int TCameraReader::TransfersFor(int32_t transfer_length) {
  return std::clamp(kBytesInFlight / std::max<int32_t>(transfer_length, 1), kMinTransfers, kMaxTransfers);
}

TCameraReader::TCameraReader(const Settings &settings)
    : settings_(settings),
      transfers_(TransfersFor(settings.transfer_length)),
      poll_interval_(std::max(settings.poll_interval, kMinInterval)) {}

bool TCameraReader::Allocate() noexcept {
  const auto length = static_cast<size_t>(settings_.transfer_length);
  slots_.reset(new (std::nothrow) Slot[static_cast<size_t>(transfers_)]);
  if (!slots_) return false;
  for (Slot &slot : std::span(slots_.get(), static_cast<size_t>(transfers_))) {
    slot.buffer.reset(new (std::nothrow) uint8_t[length]);
    slot.transfer = libusb_alloc_transfer(0);
    if (!slot.buffer || slot.transfer == nullptr) return false;
  }
  return true;
}

TCameraReader::~TCameraReader() {
  Stop();
  // The thread has reaped every transfer it submitted: none is in flight.
  if (slots_)
    for (Slot &slot : std::span(slots_.get(), static_cast<size_t>(transfers_)))
      if (slot.transfer != nullptr) libusb_free_transfer(slot.transfer);
}

bool TCameraReader::Start() noexcept {
  try {
    thread_ = std::thread(&TCameraReader::Execute, this);
    // Named so that it can be told apart in a debugger, top or a test.
    pthread_setname_np(thread_.native_handle(), kThreadName);
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

void TCameraReader::Stop() {
  terminated_.store(true, std::memory_order_release);
  // Ends the reader's wait for events at once (or its next one, should it
  // not be waiting yet).
  if (thread_.joinable()) {
    libusb_interrupt_event_handler(settings_.context);
    thread_.join();
  }
}

void TCameraReader::RoomMade() {
  // A read-modify-write on the flag, as the reader's: either the reader set
  // the flag first and is woken here, or it sets it after this and, having
  // synchronised with this release, finds the room in its next look.
  if (waiting_for_room_.exchange(false, std::memory_order_acq_rel))
    libusb_interrupt_event_handler(settings_.context);
}

uint64_t TCameraReader::GetUSec() {
  // Monotonic, so a change of the wall clock cannot distort the rate.
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void TCameraReader::OnTransferDone(libusb_transfer *transfer) {
  static_cast<Slot *>(transfer->user_data)->completed.store(true, std::memory_order_release);
}

void TCameraReader::HandleEvents(uint32_t timeout_ms) {
  timeval timeout{static_cast<time_t>(timeout_ms / 1000), static_cast<suseconds_t>(timeout_ms % 1000 * 1000)};
  libusb_handle_events_timeout_completed(settings_.context, &timeout, nullptr);
}

int TCameraReader::Priority() const {
  // Settled by the thread itself at its start: wait for it.
  while (priority_.load(std::memory_order_acquire) < 0) std::this_thread::yield();
  return priority_.load(std::memory_order_acquire);
}

void TCameraReader::RaisePriority() {
  // On a busy host the thread that keeps transfers queued must not wait
  // behind the program's own work: real-time where RLIMIT_RTPRIO or the
  // process's privileges allow it, else a raised nice value, else as it is.
  // The thread does this itself, first thing, and never waits for another
  // thread afterwards: a real-time thread that spins would starve the
  // thread that created it on a single CPU.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  int priority = kPriorityNormal;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
    priority = kPriorityRealTime;
  else if (setpriority(PRIO_PROCESS, 0, kRaisedNice) == 0)  // on Linux: this thread's nice value
    priority = kPriorityNice;
  priority_.store(priority, std::memory_order_release);
}

void TCameraReader::Execute() {
  RaisePriority();
  if (settings_.fifo == nullptr || settings_.handle == nullptr || settings_.context == nullptr) return;
  window_start_ = GetUSec();
  static constexpr const char *kPriorityText[] = {"normal", "raised nice value", "real-time"};
  KT_LOG(Info, "reader: started, %d transfers of %d bytes in flight, %s priority", transfers_,
         settings_.transfer_length,
         kPriorityText[std::clamp(priority_.load(std::memory_order_relaxed), 0, 2)]);

  while (!Terminated()) {
    if (flush_asked_.load(std::memory_order_acquire) != flush_done_.load(std::memory_order_relaxed))
      FlushInFlight();
    const bool waiting_for_room = TakeCompleted() == TakeOutcome::WaitingForRoom;
    if (Terminated()) break;
    SubmitFree();
    if (pending_ == 0 && CurrentState() != State::Streaming) break;  // the stream has ended

    uint32_t timeout_ms = poll_interval_;
    if (waiting_for_room) {
      waiting_for_room_.exchange(true, std::memory_order_acq_rel);
      // Room made between the look above and the flag: no wait.
      if (settings_.fifo->FreeSpace() >= settings_.transfer_length) {
        waiting_for_room_.store(false, std::memory_order_relaxed);
        continue;
      }
    } else if (pause_until_ != 0) {
      const uint64_t now = GetUSec();
      timeout_ms =
          pause_until_ > now
              ? static_cast<uint32_t>(std::min<uint64_t>((pause_until_ - now + 999) / 1000, poll_interval_))
              : 0;
    }
    HandleEvents(timeout_ms);
    waiting_for_room_.store(false, std::memory_order_relaxed);
  }

  // Closing, or the stream has failed: cancel what is in flight and reap
  // every completion, so nothing of ours is left with libusb.
  CancelInFlight();
  while (pending_ > 0) {
    TakeCompleted();
    if (pending_ > 0) HandleEvents(poll_interval_);
  }
  KT_LOG(Info, "reader: stopped%s", StreamEnded() ? " (the stream had ended)" : "");
}

TCameraReader::TakeOutcome TCameraReader::TakeCompleted() {
  const int32_t length = settings_.transfer_length;
  while (pending_ > 0) {
    Slot &slot = slots_[static_cast<size_t>(head_)];
    if (!slot.completed.load(std::memory_order_acquire)) return TakeOutcome::CaughtUp;
    const libusb_transfer &transfer = *slot.transfer;
    // After a stall or an unplug, and when closing, whatever completes later
    // is dropped: the stream has ended there.
    if (CurrentState() != State::Ended && !Terminated()) {
      switch (transfer.status) {
        case LIBUSB_TRANSFER_COMPLETED:
          // A flush drops whole frames unseen; what went wrong is counted.
          if (transfer.actual_length == length && flushing_) break;
          if (transfer.actual_length == length) {
            // The oldest data stay: this transfer, and every one after it,
            // waits until the consumer has made room. Meanwhile the camera's
            // own buffer may overflow, so the next frame is marked.
            if (settings_.fifo->FreeSpace() < length) {
              if (!waiting_counted_) {
                waiting_counted_ = true;
                loss_before_next_ = true;
                ring_full_.fetch_add(1, std::memory_order_relaxed);
                KT_LOG(Warning, "reader: FIFO full, transfers wait for room (the camera may drop frames)");
              }
              return TakeOutcome::WaitingForRoom;
            }
            waiting_counted_ = false;
            StoreFrame(slot.buffer.get(), length);
          } else {
            short_dropped_.fetch_add(1, std::memory_order_relaxed);
            loss_before_next_ = true;
            KT_LOG(Warning, "reader: short transfer dropped (%d of %d bytes)", transfer.actual_length,
                   length);
          }
          // A short transfer is dropped whole, so the pipe never holds a part.
          consecutive_failures_ = 0;
          CloseRateWindow();
          break;
        case LIBUSB_TRANSFER_OVERFLOW:
          // The device sent more than asked: dropped, the stream goes on.
          overflow_dropped_.fetch_add(1, std::memory_order_relaxed);
          loss_before_next_ = true;
          KT_LOG(Warning, "reader: transfer overflowed (LIBUSB_TRANSFER_OVERFLOW), dropped");
          break;
        case LIBUSB_TRANSFER_NO_DEVICE:
        case LIBUSB_TRANSFER_STALL:
          // The count of a failed transfer is not trusted: nothing is stored.
          KT_LOG(Error, "reader: transfer %s, the stream has ended", result_name(transfer.status));
          EndStream(State::Ended,
                    transfer.status == LIBUSB_TRANSFER_STALL ? LIBUSB_ERROR_PIPE : LIBUSB_ERROR_NO_DEVICE);
          CancelInFlight();
          break;
        case LIBUSB_TRANSFER_CANCELLED: break;
        default:  // time-out, I/O error: try again, but never in a tight loop
          errors_.fetch_add(1, std::memory_order_relaxed);
          loss_before_next_ = true;
          CountFailure();
          if (consecutive_failures_ >= kFailuresBeforePause) {
            pause_until_ = GetUSec() + uint64_t{poll_interval_} * 1000;
            KT_LOG(Warning, "reader: transfer failed (%s), pausing %u ms", result_name(transfer.status),
                   poll_interval_);
          } else {
            KT_LOG(Warning, "reader: transfer failed (%s)", result_name(transfer.status));
          }
          break;
      }
    }
    KT_LOG(Transfer, "reader: transfer %s, %d of %d bytes",
           transfer.status == LIBUSB_TRANSFER_COMPLETED ? "completed" : result_name(transfer.status),
           transfer.actual_length, length);
    slot.completed.store(false, std::memory_order_relaxed);
    head_ = (head_ + 1) % transfers_;
    --pending_;
  }
  return TakeOutcome::CaughtUp;
}

void TCameraReader::StoreFrame(const uint8_t *data, int32_t length) {
  settings_.fifo->Write(data, length);
  byte_counter_ += static_cast<uint32_t>(length);
  completed_.fetch_add(1, std::memory_order_relaxed);
  if (settings_.records == nullptr) return;
  FrameStamp stamp;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  stamp.realtime_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  clock_gettime(CLOCK_MONOTONIC, &now);
  stamp.monotonic_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  stamp.flags = loss_before_next_ ? ORNIS64_FRAME_LOSS_BEFORE : 0;
  loss_before_next_ = false;
  settings_.records->Push(stamp);
}

TCameraReader::Counters TCameraReader::GetCounters() const {
  Counters counters;
  counters.completed = completed_.load(std::memory_order_relaxed);
  counters.short_dropped = short_dropped_.load(std::memory_order_relaxed);
  counters.overflow_dropped = overflow_dropped_.load(std::memory_order_relaxed);
  counters.errors = errors_.load(std::memory_order_relaxed);
  counters.ring_full = ring_full_.load(std::memory_order_relaxed);
  return counters;
}

void TCameraReader::EndStream(State state, int result) {
  // The result first, then the state with release ordering: a thread that
  // sees the stream ended (acquire, in StreamEnded) reads the result it
  // ended with. Draining may still move on to Ended, with the result of the
  // transfer that ended it.
  end_result_.store(result, std::memory_order_relaxed);
  state_.store(state, std::memory_order_release);
}

void TCameraReader::CountFailure() {
  if (consecutive_failures_ < kFailuresBeforePause) ++consecutive_failures_;
}

void TCameraReader::SubmitFree() {
  if (pause_until_ != 0) {
    if (GetUSec() < pause_until_) return;
    pause_until_ = 0;
    KT_LOG(Info, "reader: resuming after the pause");
  }
  while (pending_ < transfers_ && CurrentState() == State::Streaming && !Terminated()) {
    // While transfers keep failing, one at a time probes whether the
    // endpoint works again.
    if (consecutive_failures_ >= kFailuresBeforePause && pending_ > 0) return;
    Slot &slot = slots_[static_cast<size_t>((head_ + pending_) % transfers_)];
    libusb_fill_bulk_transfer(slot.transfer, settings_.handle, kBulkEndpoint, slot.buffer.get(),
                              settings_.transfer_length, &TCameraReader::OnTransferDone, &slot,
                              0 /* no time-out: closing cancels */);
    const int submitted = libusb_submit_transfer(slot.transfer);
    if (submitted == LIBUSB_SUCCESS) {
      ++pending_;
      continue;
    }
    if (submitted == LIBUSB_ERROR_NO_DEVICE || submitted == LIBUSB_ERROR_PIPE) {
      // The transfers still pending came before this one: whatever of them
      // completes whole is stored as usual.
      KT_LOG(Error, "reader: submission refused (%s), the stream ends", result_name(submitted));
      EndStream(State::Draining, submitted);
      return;
    }
    // Not accepted now: try again after a pause.
    CountFailure();
    pause_until_ = GetUSec() + uint64_t{poll_interval_} * 1000;
    KT_LOG(Warning, "reader: submission failed (%s), pausing %u ms", result_name(submitted), poll_interval_);
    return;
  }
}

bool TCameraReader::Flush(int32_t timeout_ms) {
  const uint64_t asked = flush_asked_.fetch_add(1, std::memory_order_acq_rel) + 1;
  libusb_interrupt_event_handler(settings_.context);  // the reader looks at once
  const uint64_t deadline = GetUSec() + static_cast<uint64_t>(std::max(timeout_ms, 0)) * 1000;
  while (flush_done_.load(std::memory_order_acquire) < asked) {
    if (StreamEnded() || Terminated() || GetUSec() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void TCameraReader::FlushInFlight() {
  const uint64_t asked = flush_asked_.load(std::memory_order_acquire);
  flushing_ = true;
  CancelInFlight();
  while (pending_ > 0 && !Terminated()) {
    TakeCompleted();
    if (pending_ > 0) HandleEvents(poll_interval_);
  }
  flushing_ = false;
  KT_LOG(Info, "reader: in-flight transfers flushed");
  // What was lost before the flush is not the new stream's.
  loss_before_next_ = false;
  waiting_counted_ = false;
  flush_done_.store(asked, std::memory_order_release);
}

void TCameraReader::CancelInFlight() {
  // Newest first: cancelling the oldest first would let the device start on
  // the next one, only for its data to be cancelled too.
  for (int i = pending_ - 1; i >= 0; --i) {
    Slot &slot = slots_[static_cast<size_t>((head_ + i) % transfers_)];
    // A transfer that has just completed answers NOT_FOUND: nothing to do.
    if (!slot.completed.load(std::memory_order_acquire)) libusb_cancel_transfer(slot.transfer);
  }
}

void TCameraReader::CloseRateWindow() {
  const uint64_t elapsed = GetUSec() - window_start_;
  if (elapsed < 1000000) return;
  window_start_ = GetUSec();
  const double rate = std::nearbyint(byte_counter_ / (elapsed / 1e6));
  rate_.store(static_cast<uint32_t>(std::min(rate, 4294967295.0)), std::memory_order_relaxed);
  byte_counter_ = 0;
}

}  // namespace kt
