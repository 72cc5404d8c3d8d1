// libusb's asynchronous transfer API on the simulated bus. Bulk transfers
// are queued on the camera, which carries them out in submission order in
// its own time (it paces them, times them out and applies injected faults);
// every look of event handling collects the ones that have ended by then and
// sleeps until the next one is due. No thread of ours runs in between, so
// nothing hands a completion across threads, and a late look delivers late
// but loses nothing. Control transfers, and bulk transfers on a device that
// is not a camera, are answered at submission. Either way the callback runs
// later, inside event handling.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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

void log_bulk(libusb_device_handle *h, const libusb_transfer *t, int result, int transferred) {
  state().log.add_bulk(h->device->id(), t->endpoint, t->length, t->timeout, result, transferred);
  if (state().trace >= 2)
    std::fprintf(stderr, "vcam: dev %d async bulk %02X length %d timeout %u -> %d, %d bytes\n",
                 h->device->id(), t->endpoint, t->length, t->timeout, result, transferred);
}

// A bulk transfer that has ended: its callback is due, or, when completions
// come out of step, it waits behind the next one while another is queued.
// Events mutex held.
void finish_bulk_locked(libusb_device_handle *h, libusb_transfer *t, int result, int transferred,
                        bool reorder, size_t still_queued) {
  vcam::Events &events = h->ctx->events;
  t->actual_length = transferred;
  t->status = status_of(t, result);
  if (reorder && h->held == nullptr && h->hold_next && still_queued > 0) {
    h->held = t;
    h->hold_next = false;
    return;
  }
  events.complete_locked(t);
  if (h->held != nullptr) {
    events.complete_locked(h->held);
    h->held = nullptr;
  }
  h->hold_next = true;
}

// Completes what collected from the camera; events mutex held.
void finish_collected_locked(libusb_device_handle *h, const std::vector<vcam::Camera::Ended> &ended,
                             size_t remaining, bool reorder) {
  for (size_t i = 0; i < ended.size(); ++i) {
    auto *t = static_cast<libusb_transfer *>(ended[i].token);
    finish_bulk_locked(h, t, ended[i].result, ended[i].transferred, reorder,
                       ended.size() - 1 - i + remaining);
  }
  if (remaining == 0 && h->held != nullptr) {
    h->ctx->events.complete_locked(h->held);
    h->held = nullptr;
  }
}

int submit_bulk(libusb_transfer *t, libusb_device_handle *h, std::unique_lock<std::mutex> &lock) {
  vcam::Events &events = h->ctx->events;
  std::span<uint8_t> buffer(t->buffer, static_cast<size_t>(std::max(0, t->length)));
  mark_in_flight(t, h);
  if (!h->camera) {
    // Nothing here streams: the device answers at once.
    lock.unlock();
    int transferred = 0;
    const int r = h->device->bulk(h->session, t->endpoint, buffer, t->timeout, transferred);
    log_bulk(h, t, r, transferred);
    lock.lock();
    t->actual_length = transferred;
    t->status = status_of(t, r);
    events.complete_locked(t);
    return 0;
  }
  const bool first = !h->collected;
  if (first) {
    h->ctx->bulk_handles.push_back(h);
    h->collected = true;
  }
  lock.unlock();
  if (first) h->device->watch(h, [&events] { events.poke(); });
  const int r = t->endpoint == vcam::kBulkInEndpoint
                    ? h->camera->queue_bulk(h->session, h, t, buffer, t->timeout)
                    : vcam::usb_error::kIo;
  if (r == vcam::usb_error::kNoDevice) {
    lock.lock();
    TransferPrivate &p = vcam::transfer_private(t);
    p.in_flight = false;
    --h->in_flight;
    state().transfers_in_flight.fetch_sub(1);
    return LIBUSB_ERROR_NO_DEVICE;
  }
  if (r != 0) {
    // The endpoint does not exist: the transfer fails as it would on the bus.
    log_bulk(h, t, r, 0);
    lock.lock();
    t->status = status_of(t, r);
    events.complete_locked(t);
    return 0;
  }
  events.poke();
  lock.lock();
  return 0;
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

TimePoint collect_bulk(libusb_context *ctx) {
  Events &events = ctx->events;
  std::vector<libusb_device_handle *> handles;
  {
    std::lock_guard lock(events.mutex);
    handles = ctx->bulk_handles;
  }
  // Each handle stays open meanwhile: libusb_close waits for the collection.
  TimePoint next = TimePoint::max();
  std::vector<Camera::Ended> ended;
  for (libusb_device_handle *h : handles) {
    ended.clear();
    size_t remaining = 0;
    next = std::min(next, h->camera->collect(h, Clock::now(), ended, remaining));
    if (ended.empty() && remaining > 0) continue;
    const bool reorder = state().reordered(h->device->id());
    for (const Camera::Ended &e : ended)
      log_bulk(h, static_cast<libusb_transfer *>(e.token), e.result, e.transferred);
    std::lock_guard lock(events.mutex);
    finish_collected_locked(h, ended, remaining, reorder);
  }
  return next;
}

void close_transfers(libusb_device_handle *h) {
  Events &events = h->ctx->events;
  std::unique_lock lock(events.mutex);
  if (h->in_flight > 0)
    state().misuse("libusb_close with " + std::to_string(h->in_flight) + " transfer(s) in flight");
  if (h->collected) {
    events.wait_for_collection(lock);
    std::erase(h->ctx->bulk_handles, h);
    h->collected = false;
    lock.unlock();
    h->device->unwatch(h);
    std::vector<Camera::Ended> ended;
    h->camera->cancel_all_queued(h, ended);
    for (const Camera::Ended &e : ended)
      log_bulk(h, static_cast<libusb_transfer *>(e.token), e.result, e.transferred);
    lock.lock();
    for (const Camera::Ended &e : ended) {
      auto *t = static_cast<libusb_transfer *>(e.token);
      transfer_private(t).cancel = true;
      t->actual_length = e.transferred;
      t->status = status_of(t, e.result);
      events.complete_locked(t);
    }
    if (h->held != nullptr) {
      events.complete_locked(h->held);
      h->held = nullptr;
    }
  }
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

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer *t) {
  if (t == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  libusb_device_handle *h = t->dev_handle;
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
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
  if (p.in_flight) return LIBUSB_ERROR_BUSY;
  t->actual_length = 0;
  switch (t->type) {
    case LIBUSB_TRANSFER_TYPE_CONTROL: {
      if (t->length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE)) return LIBUSB_ERROR_INVALID_PARAM;
      const libusb_control_setup *setup = libusb_control_transfer_get_setup(t);
      const uint16_t length = libusb_le16_to_cpu(setup->wLength);
      if (length + static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE) > t->length) return LIBUSB_ERROR_INVALID_PARAM;
      mark_in_flight(t, h);
      lock.unlock();
      int r = vcam::control_transfer(h, setup->bmRequestType, setup->bRequest,
                                     libusb_le16_to_cpu(setup->wValue), libusb_le16_to_cpu(setup->wIndex),
                                     libusb_control_transfer_get_data(t), length, t->timeout);
      lock.lock();
      t->actual_length = std::max(r, 0);
      t->status = status_of(t, std::min(r, 0));
      events.complete_locked(t);
      return 0;
    }
    case LIBUSB_TRANSFER_TYPE_BULK: return submit_bulk(t, h, lock);
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
      return LIBUSB_ERROR_NOT_FOUND;  // the devices have no interrupt endpoint
    case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
    case LIBUSB_TRANSFER_TYPE_BULK_STREAM: return LIBUSB_ERROR_NOT_SUPPORTED;
    default: return LIBUSB_ERROR_INVALID_PARAM;
  }
}

int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer *t) {
  if (t == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  TransferPrivate &p = vcam::transfer_private(t);
  if (p.ctx == nullptr) return LIBUSB_ERROR_NOT_FOUND;  // never submitted
  vcam::Events &events = p.ctx->events;
  std::unique_lock lock(events.mutex);
  if (!p.in_flight || p.done || p.cancel) return LIBUSB_ERROR_NOT_FOUND;
  p.cancel = true;
  libusb_device_handle *h = t->dev_handle;
  lock.unlock();
  // Ended now with what came so far; the next look of event handling
  // completes it.
  if (t->type == LIBUSB_TRANSFER_TYPE_BULK && h->camera) h->camera->cancel_queued(t);
  events.poke();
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
