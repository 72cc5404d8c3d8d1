// Collects what a hot-plug callback of the camera API announces: the event
// and the camera's serial number, in order, from the library's thread.
#pragma once

#include <ornis64.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct Announcements {
  std::mutex mutex;
  std::vector<std::pair<int32_t, std::string>> seen;
  static void Note(int32_t event, const ornis64_device *device, void *user) {
    auto *self = static_cast<Announcements *>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->seen.emplace_back(event, device->serial);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};
