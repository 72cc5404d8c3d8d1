// SPDX-License-Identifier: LGPL-2.1-or-later
// The cameras that arrive and leave, as the library's hot-plug callback
// tells them on its own thread, queued for the main thread.
#pragma once

#include <ornis64.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace cli {

struct HotplugEvent {
  bool arrived = false;  // else it left
  ornis64_device device{};
};

class HotplugEvents {
 public:
  // Registers with the library; throws Failure when it refuses.
  HotplugEvents();
  // Deregisters: no callback runs after.
  ~HotplugEvents();
  HotplugEvents(const HotplugEvents &) = delete;
  HotplugEvents &operator=(const HotplugEvents &) = delete;

  // The events since the last call, oldest first; waits up to a tenth of a
  // second for one, so the caller can look at signals in between.
  std::vector<HotplugEvent> Take();

 private:
  static void OnEvent(int32_t event, const ornis64_device *device, void *user);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HotplugEvent> queue_;
  int32_t id_ = 0;
};

}  // namespace cli
