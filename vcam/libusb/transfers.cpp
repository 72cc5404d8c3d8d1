// libusb's asynchronous transfer API on the simulated bus. Bulk transfers of
// a handle are carried out in submission order by the handle's worker
// thread through the device model (which paces them, times them out and
// applies injected faults); control transfers are answered at submission.
// Either way the callback runs later, inside event handling.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/prctl.h>
#include <string>

#include "libusb_objects.h"
#include "state.h"
#include "transfers.h"

using vcam::state;
using vcam::TransferPrivate;

namespace {

// TransferPrivate sits in front of the public struct, padded so that the
// public one keeps the alignment malloc gives.
constexpr size_t kPrivateSize = (sizeof(TransferPrivate) + alignof(std::max_align_t) - 1) /
                                alignof(std::max_align_t) * alignof(std::max_align_t);

// Turns a device result, 0 or a usb_error code, into the status the callback sees. actual_length
// must be set first, because result 0 is checked against it under LIBUSB_TRANSFER_SHORT_NOT_OK: a
// bulk read of 512 bytes that brought 100 is then an error, and without the flag completed.
libusb_transfer_status status_of(const libusb_transfer *t, int result) {
  switch (result) {
    case 0:
      return (t->flags & LIBUSB_TRANSFER_SHORT_NOT_OK) && t->actual_length < t->length
                 ? LIBUSB_TRANSFER_ERROR
                 : LIBUSB_TRANSFER_COMPLETED;
    case vcam::usb_error::kTimeout: return LIBUSB_TRANSFER_TIMED_OUT;
    case vcam::usb_error::kPipe: return LIBUSB_TRANSFER_STALL;
    case vcam::usb_error::kOverflow: return LIBUSB_TRANSFER_OVERFLOW;
    case vcam::usb_error::kNoDevice: return LIBUSB_TRANSFER_NO_DEVICE;
    case vcam::usb_error::kInterrupted: return LIBUSB_TRANSFER_CANCELLED;
    default: return LIBUSB_TRANSFER_ERROR;
  }
}

// Called with the events mutex held and only once a submission can no longer be refused, so the
// counts include no rejected transfer. It wipes the marks of the previous round, since a transfer
// may be submitted again, and sets ctx, through which libusb_cancel_transfer finds the mutex.
void mark_in_flight(libusb_transfer *t, libusb_device_handle *h) {
  TransferPrivate &p = vcam::transfer_private(t);
  p.ctx = h->ctx;
  p.in_flight = true;
  p.cancel = false;
  p.done = false;
  p.orphaned = false;
  ++h->in_flight;
  state().transfers_in_flight.fetch_add(1);
}

// Body of the handle's worker thread. It holds the events mutex except while the device works on a
// transfer, so submitting and cancelling go on during a long bulk wait. For a reordered device it
// swaps neighbouring completions: A, B, C, D queued together come back as B, A, D, C.
void run_worker(libusb_device_handle *h) {
  // Named apart from the thread that submitted first, which tests may count
  // by its own name.
  pthread_setname_np(pthread_self(), "vcam-bulk");
  // The bus is paced by timed waits of about a packet's time; the default
  // 50 us of timer slack would make the device's buffer overflow where a
  // host controller keeps up.
  prctl(PR_SET_TIMERSLACK, 1000UL);
  vcam::Events &events = h->ctx->events;
  std::unique_lock lock(events.mutex);
  libusb_transfer *held = nullptr;  // a completion held back behind the next one
  bool hold_next = true;
  for (;;) {
    // With nothing queued behind it, a held completion could wait forever, as the program may
    // submit again only from that very callback. It is released before the worker sleeps or exits.
    if (h->queue.empty() && held != nullptr) {
      events.complete_locked(held);
      held = nullptr;
    }
    h->work.wait(lock, [&] { return h->stopping || !h->queue.empty(); });
    // Reached with an empty queue only when stopping is set; anything still queued is carried out
    // first.
    if (h->queue.empty()) return;
    libusb_transfer *t = h->queue.front();
    h->queue.pop_front();
    // Set before the mutex is dropped, so that cancelling and closing can find the transfer after
    // it has left the queue.
    h->running = t;
    TransferPrivate &p = vcam::transfer_private(t);
    lock.unlock();

    const bool reorder = state().reordered(h->device->id());
    int transferred = 0;
    std::span<uint8_t> buffer(t->buffer, static_cast<size_t>(std::max(0, t->length)));
    // Catches a cancellation made since the mutex was dropped; a later one reaches the device
    // through &p.cancel.
    int r = p.cancel ? vcam::usb_error::kInterrupted
                     : h->device->bulk(h->session, t->endpoint, buffer, t->timeout, transferred, &p.cancel);
    state().log.add_bulk(h->device->id(), t->endpoint, t->length, t->timeout, r, transferred);
    if (state().trace >= 2)
      std::fprintf(stderr, "vcam: dev %d async bulk %02X length %d timeout %u -> %d, %d bytes\n",
                   h->device->id(), t->endpoint, t->length, t->timeout, r, transferred);

    lock.lock();
    h->running = nullptr;
    t->actual_length = transferred;
    t->status = status_of(t, r);
    // A completion is held only if another transfer is already queued to overtake it. hold_next
    // stays false when the held one was released on an empty queue, so the next transfer then
    // passes straight through.
    if (reorder && held == nullptr && hold_next && !h->queue.empty()) {
      held = t;
      hold_next = false;
      continue;
    }
    events.complete_locked(t);
    if (held != nullptr) {
      events.complete_locked(held);
      held = nullptr;
    }
    hold_next = true;
  }
}

}  // namespace

namespace vcam {

// Steps back from the public struct to the private part in front of it. This is valid only for
// transfers made by libusb_alloc_transfer, which lays out both in one block.
TransferPrivate &transfer_private(libusb_transfer *t) {
  return *std::launder(
      reinterpret_cast<TransferPrivate *>(reinterpret_cast<unsigned char *>(t) - kPrivateSize));
}

void note_claim(libusb_device_handle *h) {
  std::lock_guard lock(h->ctx->events.mutex);
  h->released = false;
}

// Transfers in flight are reported but not cancelled, and the interface counts as released all the
// same. misuse takes the State mutex inside the events mutex, so no code may take the two in the
// opposite order.
void note_release(libusb_device_handle *h) {
  std::lock_guard lock(h->ctx->events.mutex);
  if (h->in_flight > 0)
    state().misuse("libusb_release_interface with " + std::to_string(h->in_flight) +
                   " transfer(s) in flight");
  h->released = true;
}

// Ends the handle's transfers and its worker. Queued transfers complete as cancelled without
// reaching the device, while the running one is marked and left for the worker to complete.
void close_transfers(libusb_device_handle *h) {
  Events &events = h->ctx->events;
  std::unique_lock lock(events.mutex);
  if (h->in_flight > 0)
    state().misuse("libusb_close with " + std::to_string(h->in_flight) + " transfer(s) in flight");
  for (libusb_transfer *t : h->queue) {
    transfer_private(t).cancel = true;
    t->status = LIBUSB_TRANSFER_CANCELLED;
    t->actual_length = 0;
    events.complete_locked(t);
  }
  h->queue.clear();
  if (h->running != nullptr) transfer_private(h->running).cancel = true;
  h->stopping = true;
  h->work.notify_all();
  // The worker needs this mutex to complete its last transfer and leave, so joining with it held
  // would deadlock. The device is also called without it, because the device's lock comes first in
  // the lock order.
  lock.unlock();
  h->device->interrupt_waits();
  if (h->worker.joinable()) h->worker.join();
  lock.lock();
  // Done after the join, when the worker can add no further completions for this handle.
  events.orphan_locked(h);
}

}  // namespace vcam

extern "C" {

// One zeroed block holds the private part, the public struct and the packet descriptors. The
// returned pointer lies kPrivateSize bytes into it, so it must go back through
// libusb_free_transfer and not through free.
struct libusb_transfer *LIBUSB_CALL libusb_alloc_transfer(int iso_packets) {
  if (iso_packets < 0) return nullptr;
  const size_t size = kPrivateSize + sizeof(libusb_transfer) +
                      static_cast<size_t>(iso_packets) * sizeof(libusb_iso_packet_descriptor);
  void *memory = std::calloc(1, size);
  if (memory == nullptr) return nullptr;
  new (memory) TransferPrivate;
  auto *t = reinterpret_cast<libusb_transfer *>(static_cast<unsigned char *>(memory) + kPrivateSize);
  t->num_iso_packets = iso_packets;
  return t;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer *t) {
  if (t == nullptr) return;
  TransferPrivate &p = vcam::transfer_private(t);
  if (p.in_flight) {
    // libusb would free memory that the bus still writes to; keep it.
    state().misuse("libusb_free_transfer of a transfer in flight");
    return;
  }
  // The buffer goes to std::free, so this flag is only for buffers that came from malloc or its
  // relatives.
  if ((t->flags & LIBUSB_TRANSFER_FREE_BUFFER) && t->buffer != nullptr) std::free(t->buffer);
  p.~TransferPrivate();
  std::free(reinterpret_cast<unsigned char *>(t) - kPrivateSize);
}

// A nonzero return means that nothing was started and no callback will follow. After 0 the
// outcome, failure included, arrives in the transfer's status through event handling.
int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer *t) {
  if (t == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  libusb_device_handle *h = t->dev_handle;
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // Asked before anything reads through h, whose memory may be gone after libusb_close.
  if (!state().handle_open(h)) {
    state().misuse("libusb_submit_transfer on a closed handle");
    return LIBUSB_ERROR_NO_DEVICE;
  }
  if (t->length < 0 || (t->length > 0 && t->buffer == nullptr)) return LIBUSB_ERROR_INVALID_PARAM;
  // Asked before taking the events lock: the device's lock is taken first
  // where both are held (hot-plug announcements).
  if (!h->device->connected(h->session)) return LIBUSB_ERROR_NO_DEVICE;
  vcam::Events &events = h->ctx->events;
  std::unique_lock lock(events.mutex);
  TransferPrivate &p = vcam::transfer_private(t);
  // Tested under the mutex, so two threads submitting the same transfer cannot both pass.
  if (p.in_flight) return LIBUSB_ERROR_BUSY;
  t->actual_length = 0;
  switch (t->type) {
    case LIBUSB_TRANSFER_TYPE_CONTROL: {
      if (t->length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE)) return LIBUSB_ERROR_INVALID_PARAM;
      const libusb_control_setup *setup = libusb_control_transfer_get_setup(t);
      const uint16_t length = libusb_le16_to_cpu(setup->wLength);
      // The buffer holds the 8-byte setup packet and then the data, so a wLength of 18 needs a
      // length of at least 26.
      if (length + static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE) > t->length) return LIBUSB_ERROR_INVALID_PARAM;
      // Marked before the mutex is dropped, so a second submit during the control transfer gets
      // LIBUSB_ERROR_BUSY.
      mark_in_flight(t, h);
      lock.unlock();
      int r = vcam::control_transfer(h, setup->bmRequestType, setup->bRequest,
                                     libusb_le16_to_cpu(setup->wValue), libusb_le16_to_cpu(setup->wIndex),
                                     libusb_control_transfer_get_data(t), length, t->timeout);
      lock.lock();
      // r is a byte count or a negative error: 18 gives actual_length 18 and result 0, while an
      // error gives length 0 and keeps its code for status_of.
      t->actual_length = std::max(r, 0);
      t->status = status_of(t, std::min(r, 0));
      events.complete_locked(t);
      return 0;
    }
    case LIBUSB_TRANSFER_TYPE_BULK:
      mark_in_flight(t, h);
      h->queue.push_back(t);
      // A new worker blocks on the mutex held here until this function returns, then finds the
      // transfer in the queue. The notification cannot be lost, because the worker tests the queue
      // before it sleeps.
      if (!h->worker.joinable()) h->worker = std::thread(run_worker, h);
      h->work.notify_one();
      return 0;
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
      return LIBUSB_ERROR_NOT_FOUND;  // the devices have no interrupt endpoint
    case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
    case LIBUSB_TRANSFER_TYPE_BULK_STREAM: return LIBUSB_ERROR_NOT_SUPPORTED;
    default: return LIBUSB_ERROR_INVALID_PARAM;
  }
}

// Only requests the end: after 0 the callback still comes through event handling. A transfer
// neither queued nor running, such as a control transfer being answered, just gets the mark.
int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer *t) {
  if (t == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  TransferPrivate &p = vcam::transfer_private(t);
  if (p.ctx == nullptr) return LIBUSB_ERROR_NOT_FOUND;  // never submitted
  vcam::Events &events = p.ctx->events;
  std::unique_lock lock(events.mutex);
  if (!p.in_flight || p.done || p.cancel) return LIBUSB_ERROR_NOT_FOUND;
  p.cancel = true;
  libusb_device_handle *h = t->dev_handle;
  auto queued = std::find(h->queue.begin(), h->queue.end(), t);
  if (queued != h->queue.end()) {
    // Not started yet: it leaves the queue and completes at once.
    h->queue.erase(queued);
    // actual_length is still 0 from the submission.
    t->status = LIBUSB_TRANSFER_CANCELLED;
    events.complete_locked(t);
  } else if (h->running == t) {
    // The copied pointer keeps the device alive once the mutex is released, when another thread
    // may close the handle. The wake-up makes a waiting bulk call notice p.cancel.
    auto device = h->device;
    lock.unlock();
    device->interrupt_waits();
  }
  return 0;
}

// No device here has bulk streams (a USB 3 feature).
void LIBUSB_CALL libusb_transfer_set_stream_id(struct libusb_transfer *, uint32_t) {}

uint32_t LIBUSB_CALL libusb_transfer_get_stream_id(struct libusb_transfer *) { return 0; }

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *h, unsigned char endpoint) {
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return h->device->clear_halt(h->session, endpoint);
}

// The other variants that take the events lock for the caller forward here, with a null tv or
// completed where they have none.
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context *ctx, struct timeval *tv,
                                                       int *completed) {
  return vcam::resolve_context(ctx)->events.handle(vcam::deadline_of(tv), completed);
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context *ctx, struct timeval *tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events(libusb_context *ctx) {
  return libusb_handle_events_timeout_completed(ctx, nullptr, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context *ctx, int *completed) {
  return libusb_handle_events_timeout_completed(ctx, nullptr, completed);
}

// For a caller that already holds the events lock, as libusb requires, hence handle_locked.
int LIBUSB_CALL libusb_handle_events_locked(libusb_context *ctx, struct timeval *tv) {
  return vcam::resolve_context(ctx)->events.handle_locked(vcam::deadline_of(tv));
}

void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context *ctx) {
  vcam::resolve_context(ctx)->events.interrupt();
}

void LIBUSB_CALL libusb_lock_events(libusb_context *ctx) { vcam::resolve_context(ctx)->events.lock_events(); }

// The result is the reverse of a bool: 0 means the lock was taken, 1 that it was not.
int LIBUSB_CALL libusb_try_lock_events(libusb_context *ctx) {
  return vcam::resolve_context(ctx)->events.try_lock_events() ? 0 : 1;
}

void LIBUSB_CALL libusb_unlock_events(libusb_context *ctx) {
  vcam::resolve_context(ctx)->events.unlock_events();
}

// The holder of the events lock is never asked to give it up.
int LIBUSB_CALL libusb_event_handling_ok(libusb_context *) { return 1; }

int LIBUSB_CALL libusb_event_handler_active(libusb_context *ctx) {
  return vcam::resolve_context(ctx)->events.handler_active() ? 1 : 0;
}

// In libusb's protocol a thread takes this lock before asking libusb_event_handler_active and
// keeps it into libusb_wait_for_event, so that an event between the two is not missed.
void LIBUSB_CALL libusb_lock_event_waiters(libusb_context *ctx) {
  vcam::resolve_context(ctx)->events.lock_waiters();
}

void LIBUSB_CALL libusb_unlock_event_waiters(libusb_context *ctx) {
  vcam::resolve_context(ctx)->events.unlock_waiters();
}

int LIBUSB_CALL libusb_wait_for_event(libusb_context *ctx, struct timeval *tv) {
  // Without a timeout the wait has no end but the event.
  const auto deadline = tv != nullptr ? vcam::deadline_of(tv) : vcam::Events::TimePoint::max();
  return vcam::resolve_context(ctx)->events.wait_for_event(deadline) ? 1 : 0;
}

}  // extern "C"
