/*
 * Keeps the state of one simulated USB device and answers host calls on it under a single mutex.
 * Host calls carry a session number, and plug() raises the current one, so handles from before a
 * replug are refused. Changes wake sleeping transfers and run the watchers' hooks, then plugging
 * and unplugging are reported to one process-wide listener. Methods ending in _locked rely on the
 * caller holding the mutex, which is not recursive.
 */
#include "device.h"

#include <algorithm>
#include <cstring>

namespace vcam {
namespace {

// Shared by all devices, so no device's mutex can guard it; being atomic, it can be replaced while
// another thread announces.
std::atomic<Device::Listener> listener{nullptr};

}  // namespace

void Device::set_listener(Listener l) { listener = l; }

void Device::announce_locked(bool arrived) {
  Listener l = listener.load();
  if (l == nullptr) return;
  // A device that no shared_ptr owns gives null here and is not announced, where
  // shared_from_this() would throw.
  if (auto self = weak_from_this().lock()) l(self, session_, arrived);
}

void Device::announce_arrival() {
  std::lock_guard lock(mutex_);
  if (plugged_) announce_locked(true);
}

// The indices depend on the strings alone and overwrite those passed in: with only a serial, they
// become 0, 0 and 3.
Device::Device(int id, DeviceDescriptor descriptor, DeviceStrings strings)
    : id_(id), descriptor_(descriptor), strings_(std::move(strings)) {
  descriptor_.i_manufacturer = strings_.manufacturer.empty() ? 0 : 1;
  descriptor_.i_product = strings_.product.empty() ? 0 : 2;
  descriptor_.i_serial = strings_.serial.empty() ? 0 : 3;
}

DeviceDescriptor Device::descriptor() const {
  std::lock_guard lock(mutex_);
  return descriptor_;
}

bool Device::plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

uint64_t Device::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void Device::unplug() {
  std::lock_guard lock(mutex_);
  unplug_locked();
}

// plugged_ goes false before the wake-up, so a woken transfer finds its session gone. session_
// stays unchanged, which lets the listener learn which session ended. A second call does nothing.
void Device::unplug_locked() {
  if (!plugged_) return;
  plugged_ = false;
  claimed_by_ = nullptr;
  open_handles_ = 0;
  on_unplug();
  notify_changed_locked();
  announce_locked(false);
}

void Device::plug() {
  std::lock_guard lock(mutex_);
  if (plugged_) return;
  plugged_ = true;
  // The first session is 1, so after one replug the device is in session 2 and handles holding 1
  // get kNoDevice.
  ++session_;
  on_plug();
  notify_changed_locked();
  announce_locked(true);
}

int Device::open(uint64_t session) {
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  if (fail_open_ != 0) return fail_open_;
  ++open_handles_;
  return 0;
}

void Device::close(uint64_t session, const void *owner) {
  std::lock_guard lock(mutex_);
  // A late close from an older session must not lower the handle count or drop the claim of the
  // current one.
  if (!connected_locked(session)) return;
  if (claimed_by_ == owner) claimed_by_ = nullptr;
  if (open_handles_ > 0) --open_handles_;
}

int Device::claim(uint64_t session, const void *owner, int interface_number) {
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  if (interface_number != 0) return usb_error::kNotFound;
  if (fail_claim_ != 0) return fail_claim_;
  // Claiming again by the same owner succeeds; claims are not counted, so one release ends them.
  if (claimed_by_ != nullptr && claimed_by_ != owner) return usb_error::kBusy;
  claimed_by_ = owner;
  return 0;
}

int Device::release(uint64_t session, const void *owner, int interface_number) {
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  if (interface_number != 0 || claimed_by_ != owner) return usb_error::kNotFound;
  if (fail_release_ != 0) return fail_release_;
  claimed_by_ = nullptr;
  return 0;
}

int Device::read_string(uint64_t session, uint8_t index, std::string &text) {
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  if (fail_strings_ != 0) return fail_strings_;
  // Without this check, index 0 would match the first missing string, since those have index 0
  // too.
  if (index == 0) return usb_error::kInvalidParam;  // the language table, not a text
  const std::string *found = nullptr;
  if (index == descriptor_.i_manufacturer)
    found = &strings_.manufacturer;
  else if (index == descriptor_.i_product)
    found = &strings_.product;
  else if (index == descriptor_.i_serial)
    found = &strings_.serial;
  if (found == nullptr) return usb_error::kPipe;  // the device stalls an unknown index
  text = *found;
  return 0;
}

int Device::control(uint64_t session, const Setup &setup, std::span<uint8_t> data, unsigned /*timeout_ms*/) {
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  // The oldest matching reply wins and is used once. Only request type and request are compared,
  // not the other setup fields.
  auto it = std::find_if(forced_.begin(), forced_.end(), [&](const ForcedReply &f) {
    return f.bm_request_type == setup.bm_request_type && f.b_request == setup.b_request;
  });
  if (it != forced_.end()) {
    ForcedReply reply = std::move(*it);
    forced_.erase(it);
    if (reply.result < 0) return reply.result;
    // With result 8, 4 bytes of reply data and room for 6, this moves 6: the 4 data bytes and 2
    // zeros.
    int moved = std::min<int>(reply.result, static_cast<int>(data.size()));
    if (setup.is_in()) {
      std::fill(data.begin(), data.end(), 0);
      size_t n = std::min<size_t>(reply.data.size(), static_cast<size_t>(moved));
      if (n > 0) std::memcpy(data.data(), reply.data.data(), n);
    }
    return moved;
  }
  int result = handle_control(setup, data);
  // Runs even when the handler returned an error. Forced replies return earlier and wake nobody.
  notify_changed_locked();
  return result;
}

int Device::handle_control(const Setup &, std::span<uint8_t>) { return usb_error::kPipe; }

int Device::bulk(uint64_t session, uint8_t, std::span<uint8_t>, unsigned, int &transferred,
                 const std::atomic<bool> *) {
  transferred = 0;
  std::lock_guard lock(mutex_);
  if (!connected_locked(session)) return usb_error::kNoDevice;
  return usb_error::kPipe;
}

void Device::notify_changed_locked() {
  changed_.notify_all();
  // Hooks run under mutex_, so one that calls watch() or unwatch() would deadlock.
  for (const auto &watcher : watchers_) watcher.second();
}

void Device::watch(const void *key, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  for (auto &watcher : watchers_)
    if (watcher.first == key) {
      watcher.second = std::move(hook);
      return;
    }
  watchers_.emplace_back(key, std::move(hook));
}

// Since hooks run under the same mutex, the hook is neither running nor called again once this
// returns, and what it refers to may then be destroyed.
void Device::unwatch(const void *key) {
  std::lock_guard lock(mutex_);
  std::erase_if(watchers_, [&](const auto &watcher) { return watcher.first == key; });
}

// Set the cancel flag first. Taking the mutex ensures that a transfer which has just read the flag
// as false is already asleep when the signal comes, so it cannot miss it.
void Device::interrupt_waits() {
  std::lock_guard lock(mutex_);
  notify_changed_locked();
}

int Device::clear_halt(uint64_t session, uint8_t) {
  std::lock_guard lock(mutex_);
  return connected_locked(session) ? 0 : usb_error::kNoDevice;
}

bool Device::connected(uint64_t session) const {
  std::lock_guard lock(mutex_);
  return connected_locked(session);
}

// The error stays in force for every later call of that operation until it is set back to 0.
void Device::set_fault(int &fault, int error) {
  std::lock_guard lock(mutex_);
  fault = error;
}

void Device::fail_open(int error) { set_fault(fail_open_, error); }
void Device::fail_claim(int error) { set_fault(fail_claim_, error); }
void Device::fail_release(int error) { set_fault(fail_release_, error); }
void Device::fail_strings(int error) { set_fault(fail_strings_, error); }

void Device::force_reply(uint8_t bm_request_type, uint8_t b_request, std::vector<uint8_t> data, int result) {
  std::lock_guard lock(mutex_);
  forced_.push_back({bm_request_type, b_request, std::move(data), result});
}

int Device::open_handles() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

bool Device::interface_claimed() const {
  std::lock_guard lock(mutex_);
  return claimed_by_ != nullptr;
}

}  // namespace vcam
