/*
 * Carries device arrivals and departures from the simulated bus to the hot-plug callbacks of each
 * context. A change on a device reaches on_device, which only queues an event on the contexts that
 * have a registration; event handling later hands the queue to deliver, and announce calls the
 * registrations that match. Registering with LIBUSB_HOTPLUG_ENUMERATE enters announce directly.
 * The constructor and destructor of libusb_context connect a context to this path and take it off
 * again. No callback runs with mutex_ held, so a callback may itself register or deregister.
 */
#include "hotplug.h"

#include <algorithm>
#include <set>

#include "libusb_objects.h"
#include "no_destructor.h"
#include "state.h"
#include "transfers.h"

namespace vcam {
namespace {

struct Contexts {
  std::mutex mutex;
  std::set<libusb_context *> all;
};

// Runs with the device's mutex held (see Device::Listener): it only queues.
void on_device(const std::shared_ptr<Device> &device, uint64_t session, bool arrived);

// The first call installs the listener, and register_context makes that call for the first
// context, so events flow from then on.
Contexts &contexts() {
  static NoDestructor<Contexts> instance;
  static const bool listening = (Device::set_listener(on_device), true);
  (void)listening;
  return *instance;
}

// Locks are taken in the order device, contexts, then the Hotplug's mutex_ and Events::mutex one
// after the other. Code that holds one of the last three must not wait for a device's mutex, or
// the two threads could deadlock.
void on_device(const std::shared_ptr<Device> &device, uint64_t session, bool arrived) {
  Contexts &c = contexts();
  std::lock_guard lock(c.mutex);
  for (libusb_context *ctx : c.all)
    if (ctx->hotplug.wanted()) ctx->events.post_hotplug({device, session, arrived});
}

bool matches(int wanted, int value) { return wanted == LIBUSB_HOTPLUG_MATCH_ANY || wanted == value; }

}  // namespace

void register_context(libusb_context *ctx) {
  Contexts &c = contexts();
  std::lock_guard lock(c.mutex);
  c.all.insert(ctx);
}

// The loop in on_device runs under the same mutex, so once this returns no further event is posted
// to ctx.
void unregister_context(libusb_context *ctx) {
  Contexts &c = contexts();
  std::lock_guard lock(c.mutex);
  c.all.erase(ctx);
}

int Hotplug::add(libusb_context *ctx, int events, int flags, int vendor_id, int product_id, int device_class,
                 libusb_hotplug_callback_fn callback, void *user_data,
                 libusb_hotplug_callback_handle *handle) {
  const int known = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
  auto valid = [](int v, int max) { return v == LIBUSB_HOTPLUG_MATCH_ANY || (v >= 0 && v <= max); };
  if (callback == nullptr || events == 0 || (events & ~known) != 0 || !valid(vendor_id, 0xFFFF) ||
      !valid(product_id, 0xFFFF) || !valid(device_class, 0xFF))
    return LIBUSB_ERROR_INVALID_PARAM;
  libusb_hotplug_callback_handle id;
  {
    std::lock_guard lock(mutex_);
    id = next_handle_++;
    registrations_.push_back({id, events, vendor_id, product_id, device_class, callback, user_data});
  }
  // Stored before the enumeration, so that a callback run from there can already use the handle.
  // Handles start at 1, which leaves 0 free to mean "every registration" in announce.
  if (handle != nullptr) *handle = id;
  if ((flags & LIBUSB_HOTPLUG_ENUMERATE) && (events & LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED))
    for (const auto &device : state().bus.plugged()) announce(ctx, {device, device->session(), true}, id);
  return 0;
}

void Hotplug::remove(libusb_hotplug_callback_handle handle) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const Registration &r) { return r.handle == handle; });
}

void *Hotplug::user_data(libusb_hotplug_callback_handle handle) {
  std::lock_guard lock(mutex_);
  for (const auto &r : registrations_)
    if (r.handle == handle) return r.user_data;
  return nullptr;
}

bool Hotplug::wanted() {
  std::lock_guard lock(mutex_);
  return !registrations_.empty();
}

void Hotplug::deliver(libusb_context *ctx, const std::vector<HotplugEvent> &events) {
  for (const auto &event : events) announce(ctx, event, 0);
}

void Hotplug::announce(libusb_context *ctx, const HotplugEvent &event, libusb_hotplug_callback_handle only) {
  // The session is part of the key, so the same device under another session counts as another
  // arrival with its own libusb_device.
  const std::pair<int, uint64_t> key{event.device->id(), event.session};
  libusb_device *dev = nullptr;
  std::vector<Registration> targets;
  {
    std::lock_guard lock(mutex_);
    auto it = announced_.find(key);
    if (it != announced_.end()) {
      dev = it->second;
      if (!event.arrived) announced_.erase(it);
    } else {
      // Also reached by a departure that was never announced as an arrival: its object is not put
      // in the map and lives only until the unref at the end.
      dev = new libusb_device;
      dev->device = event.device;
      dev->session = event.session;
      dev->ctx = ctx;
      state().device_refs.fetch_add(1);
      if (event.arrived) announced_[key] = dev;
    }
    // `it` keeps the result of the lookup before the insertion, so a first arrival still compares
    // equal to end(). For a departure it may have been erased; testing event.arrived first keeps
    // it from being compared.
    if (event.arrived && it != announced_.end() && only == 0) return;  // announced already
    for (const auto &r : registrations_)
      if (only == 0 || r.handle == only) targets.push_back(r);
  }
  const DeviceDescriptor d = event.device->descriptor();
  const auto kind = event.arrived ? LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED : LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
  for (const auto &r : targets) {
    if (!(r.events & kind) || !matches(r.vendor_id, d.vendor_id) || !matches(r.product_id, d.product_id) ||
        !matches(r.device_class, d.device_class))
      continue;
    {
      // A callback may have deregistered another one meanwhile.
      std::lock_guard lock(mutex_);
      if (std::none_of(registrations_.begin(), registrations_.end(),
                       [&](const Registration &x) { return x.handle == r.handle; }))
        continue;
    }
    if (r.callback(ctx, dev, kind, r.user_data) != 0) remove(r.handle);
  }
  // Gives up the reference taken over from announced_, or the only one of a fresh object. It comes
  // after the callbacks because they receive dev; one that keeps dev longer needs its own
  // reference.
  if (!event.arrived) libusb_unref_device(dev);
}

void Hotplug::release_devices() {
  std::map<std::pair<int, uint64_t>, libusb_device *> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(announced_);
    registrations_.clear();
  }
  for (auto &[key, dev] : held) libusb_unref_device(dev);
}

}  // namespace vcam

libusb_context::libusb_context() {
  events.hotplug_handler = [this](const std::vector<vcam::HotplugEvent> &arrivals) {
    hotplug.deliver(this, arrivals);
  };
  events.bulk_collector = [this] { return vcam::collect_bulk(this); };
  // Registered last: an event may be posted as soon as the context is in the set.
  vcam::register_context(this);
}

libusb_context::~libusb_context() {
  vcam::unregister_context(this);
  hotplug.release_devices();
}

extern "C" {

int LIBUSB_CALL libusb_hotplug_register_callback(libusb_context *ctx, int events, int flags, int vendor_id,
                                                 int product_id, int dev_class,
                                                 libusb_hotplug_callback_fn cb_fn, void *user_data,
                                                 libusb_hotplug_callback_handle *callback_handle) {
  ctx = vcam::resolve_context(ctx);
  return ctx->hotplug.add(ctx, events, flags, vendor_id, product_id, dev_class, cb_fn, user_data,
                          callback_handle);
}

void LIBUSB_CALL libusb_hotplug_deregister_callback(libusb_context *ctx,
                                                    libusb_hotplug_callback_handle callback_handle) {
  vcam::resolve_context(ctx)->hotplug.remove(callback_handle);
}

void *LIBUSB_CALL libusb_hotplug_get_user_data(libusb_context *ctx,
                                               libusb_hotplug_callback_handle callback_handle) {
  return vcam::resolve_context(ctx)->hotplug.user_data(callback_handle);
}

}  // extern "C"
