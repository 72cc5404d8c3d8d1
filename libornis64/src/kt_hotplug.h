// Announcing cameras that arrive and leave to the callers' callbacks. A
// thread of the library watches the bus (through libusb's hot-plug where the
// platform has it, else by listing the cameras twice a second) while any
// callback is registered, and calls the callbacks outside libusb's event
// handling, so that they may list and open cameras.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ornis64.h"

struct libusb_context;

namespace kt {

class HotplugWatcher {
 public:
  HotplugWatcher() = default;
  // Stop.
  ~HotplugWatcher();
  // Forgets every callback and waits for the thread to end; no callback
  // runs afterwards.
  void Stop();
  HotplugWatcher(const HotplugWatcher &) = delete;
  HotplugWatcher &operator=(const HotplugWatcher &) = delete;

  int32_t Register(ornis64_hotplug_callback callback, void *user, int32_t *id);
  // Returns once the callback is not running (unless called from inside a
  // callback, where it cannot wait for itself) and will not run again.
  void Deregister(int32_t id);

  // A change seen on the bus, queued for the watcher thread.
  struct Change {
    uint32_t key = 0;
    bool arrived = false;
    ornis64_device record{};
  };

 private:
  struct Registration {
    ornis64_hotplug_callback callback = nullptr;
    void *user = nullptr;
  };

  void Run();
  // Brings `known_` in line with a fresh listing and queues what changed.
  void Compare(std::vector<Change> &changes);
  void Dispatch(const Change &change);
  bool Stopping();

  std::mutex mutex_;  // registrations_, next_id_, stop_
  std::map<int32_t, Registration> registrations_;
  int32_t next_id_ = 1;
  bool stop_ = false;
  std::thread thread_;
  std::thread::id thread_id_;
  std::mutex dispatch_mutex_;  // held while a callback runs

  // Watcher thread only: the cameras on the bus, by key, as last announced.
  std::map<uint32_t, ornis64_device> known_;
};

}  // namespace kt
