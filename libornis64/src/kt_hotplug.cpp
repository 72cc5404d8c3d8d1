#include "kt_hotplug.h"

#include <libusb.h>

#include <chrono>
#include <system_error>

#include "kt_debug_log.h"
#include "kt_device_listing.h"
#include "kt_library.h"

namespace kt {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr int kEventWaitMs = 100;

// libusb's hot-plug callback, inside its event handling: it only notes that
// the bus changed; the watcher lists the cameras afterwards.
int LIBUSB_CALL on_bus_change(libusb_context *, libusb_device *, libusb_hotplug_event, void *user) {
  *static_cast<bool *>(user) = true;
  return 0;
}

}  // namespace

HotplugWatcher::~HotplugWatcher() { Stop(); }

void HotplugWatcher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    registrations_.clear();
  }
  if (thread_.joinable()) thread_.join();
}

int32_t HotplugWatcher::Register(ornis64_hotplug_callback callback, void *user, int32_t *id) {
  std::unique_lock<std::mutex> lock(mutex_);
  registrations_[next_id_] = {callback, user};
  *id = next_id_++;
  if (std::this_thread::get_id() == thread_id_) {
    stop_ = false;  // from inside a callback: the watcher goes on
    return 0;
  }
  if (thread_.joinable() && !stop_) return 0;
  // A watcher that ended (its last callback went) is collected first.
  std::thread ended = std::move(thread_);
  lock.unlock();
  if (ended.joinable()) ended.join();
  lock.lock();
  if (thread_.joinable()) return 0;
  stop_ = false;
  // The cameras present now are not announced: the first listing is taken
  // before the thread runs.
  known_.clear();
  for (const ListedCamera &camera : list_cameras(library().Context(), library().Opened()))
    known_[camera.key] = camera.record;
  try {
    thread_ = std::thread(&HotplugWatcher::Run, this);
  } catch (const std::system_error &) {
    registrations_.erase(*id);
    return LIBUSB_ERROR_NO_MEM;
  }
  return 0;
}

void HotplugWatcher::Deregister(int32_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.erase(id);
    if (registrations_.empty()) stop_ = true;
    if (std::this_thread::get_id() == thread_id_) return;
  }
  // Waits for a callback that runs now.
  std::lock_guard<std::mutex> dispatching(dispatch_mutex_);
}

bool HotplugWatcher::Stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void HotplugWatcher::Run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_id_ = std::this_thread::get_id();
  }
  // libusb's hot-plug on a context of the watcher's own; without it, the
  // bus is listed at intervals.
  libusb_context *context = nullptr;
  libusb_hotplug_callback_handle handle = 0;
  // A camera that came or went between the listing at registration and
  // libusb's callback taking over is found by one listing at the start.
  bool changed = true;
  bool events = false;
  if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) && libusb_init(&context) == LIBUSB_SUCCESS) {
    events = libusb_hotplug_register_callback(
                 context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                 LIBUSB_HOTPLUG_NO_FLAGS, LS_USB_VENDOR_ID, LS_USB_PRODUCT_ID, LIBUSB_HOTPLUG_MATCH_ANY,
                 on_bus_change, &changed, &handle) == LIBUSB_SUCCESS;
  }
  auto next_poll = std::chrono::steady_clock::now();
  std::vector<Change> changes;
  while (!Stopping()) {
    if (events) {
      if (!changed) {
        timeval timeout{0, kEventWaitMs * 1000};
        libusb_handle_events_timeout_completed(context, &timeout, nullptr);
      }
      if (!changed) continue;
      changed = false;
    } else {
      std::this_thread::sleep_until(next_poll);
      next_poll += kPollInterval;
    }
    changes.clear();
    Compare(changes);
    for (const Change &change : changes) Dispatch(change);
  }
  if (events) libusb_hotplug_deregister_callback(context, handle);
  if (context != nullptr) libusb_exit(context);
}

void HotplugWatcher::Compare(std::vector<Change> &changes) {
  std::map<uint32_t, ornis64_device> now;
  for (const ListedCamera &camera : list_cameras(library().Context(), library().Opened()))
    now[camera.key] = camera.record;
  for (const auto &[key, record] : known_)
    if (now.find(key) == now.end()) changes.push_back({key, false, record});
  for (const auto &[key, record] : now)
    if (known_.find(key) == known_.end()) changes.push_back({key, true, record});
  known_ = std::move(now);
}

void HotplugWatcher::Dispatch(const Change &change) {
  std::lock_guard<std::mutex> dispatching(dispatch_mutex_);
  std::vector<int32_t> ids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[id, registration] : registrations_) ids.push_back(id);
  }
  const int32_t event = change.arrived ? ORNIS64_HOTPLUG_ARRIVED : ORNIS64_HOTPLUG_LEFT;
  KT_LOG(Info, "hotplug: camera %s (bus %u, address %u, serial \"%s\")", change.arrived ? "arrived" : "left",
         change.record.bus, change.record.address, change.record.serial);
  for (int32_t id : ids) {
    Registration registration;
    {
      // A callback may have deregistered another one meanwhile.
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = registrations_.find(id);
      if (found == registrations_.end()) continue;
      registration = found->second;
    }
    registration.callback(event, &change.record, registration.user);
  }
}

}  // namespace kt
