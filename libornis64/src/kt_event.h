// Auto-reset event with a timed wait: a set event releases one wait and is
// reset by it; a wait that times out also leaves it reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kt {

class TAutoResetEvent {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      set_ = true;
    }
    changed_.notify_one();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
  }

  // True when the event was set before the timeout passed.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool signalled = changed_.wait_for(lock, timeout, [this] { return set_; });
    set_ = false;
    return signalled;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace kt
