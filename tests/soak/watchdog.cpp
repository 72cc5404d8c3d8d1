/*
 * Aborts the process when a guarded call overruns its limit plus a grace time. Each registered
 * thread has a slot that a Call object fills when built and clears when destroyed, while a
 * background thread scans the slots every 100 ms. A slot holds one call, so nested Calls on one
 * thread would overwrite each other.
 */
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace soak {

Watchdog::Watchdog(SoakReport &report) : report_(report) { thread_ = std::thread(&Watchdog::Run, this); }

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

int Watchdog::AddThread(const std::string &camera) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The index stays valid when the vector grows, as a reference to the slot might not.
  slots_.push_back({camera, nullptr, {}, {}});
  return static_cast<int>(slots_.size()) - 1;
}

Watchdog::Call::Call(Watchdog &watchdog, int thread, const char *what, std::chrono::milliseconds limit)
    : watchdog_(watchdog), thread_(thread) {
  std::lock_guard<std::mutex> lock(watchdog_.mutex_);
  Slot &slot = watchdog_.slots_[static_cast<size_t>(thread_)];
  // Only the pointer is kept, so the text must outlive the call.
  slot.what = what;
  slot.since = std::chrono::steady_clock::now();
  slot.limit = limit;
}

Watchdog::Call::~Call() {
  std::lock_guard<std::mutex> lock(watchdog_.mutex_);
  watchdog_.slots_[static_cast<size_t>(thread_)].what = nullptr;
}

void Watchdog::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
    const auto now = std::chrono::steady_clock::now();
    for (const Slot &slot : slots_) {
      if (slot.what == nullptr || now - slot.since <= slot.limit + kGrace) continue;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - slot.since).count();
      // The report's mutex is taken here with the watchdog's held; taking them in the opposite
      // order elsewhere could deadlock.
      std::fprintf(stderr,
                   "soak: FAIL hang at %.3f s, seed %llu: camera %s: %s has not returned after %lld ms "
                   "(its limit %lld ms + %lld ms)\n"
                   "soak: the camera's latest events (newest first):\n%s"
                   "soak: replay with %s\n",
                   report_.Elapsed(), static_cast<unsigned long long>(report_.Seed()), slot.camera.c_str(),
                   slot.what, static_cast<long long>(ms), static_cast<long long>(slot.limit.count()),
                   static_cast<long long>(kGrace.count()), report_.LatestEvents(slot.camera).c_str(),
                   report_.ReplayCommand().c_str());
      std::fflush(stderr);
      // A hung thread cannot be joined, so the process ends without unwinding.
      std::abort();
    }
  }
}

}  // namespace soak
