// SPDX-License-Identifier: LGPL-2.1-or-later
#include "hotplug_events.h"

#include <chrono>

#include "cli_errors.h"

namespace cli {

// Passes events from the library's callback to a polling caller. The callback copies each one into
// a queue under the mutex, and Take swaps the whole queue out under the same lock.
HotplugEvents::HotplugEvents() {
  Check(ornis64_hotplug_register(&HotplugEvents::OnEvent, this, &id_), "HOTPLUG");
}

HotplugEvents::~HotplugEvents() { ornis64_hotplug_deregister(id_); }

void HotplugEvents::OnEvent(int32_t event, const ornis64_device *device, void *user) {
  auto &self = *static_cast<HotplugEvents *>(user);
  HotplugEvent queued;
  queued.arrived = event == ORNIS64_HOTPLUG_ARRIVED;
  if (device != nullptr) queued.device = *device;
  {
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.queue_.push_back(queued);
  }
  // Notified after the lock is released, so the woken thread need not wait for the mutex.
  self.arrived_.notify_one();
}

std::vector<HotplugEvent> HotplugEvents::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate returns at once when events are already queued and ignores spurious wake-ups; a
  // timeout yields an empty vector.
  arrived_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !queue_.empty(); });
  std::vector<HotplugEvent> taken;
  taken.swap(queue_);
  return taken;
}

}  // namespace cli
