// The watchdog: a thread that knows, for every camera thread, which call is
// in progress, since when and with what time limit, and ends the soak with
// a clear message (the call, the seed, the camera's latest events) when a
// call has not returned within its limit plus kGrace.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "soak_report.h"

namespace soak {

class Watchdog {
 public:
  static constexpr std::chrono::milliseconds kGrace{2000};

  explicit Watchdog(SoakReport &report);
  ~Watchdog();
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

  // One watched thread (a camera's, or the main thread); lives as long as
  // the watchdog.
  int AddThread(const std::string &camera);

  // Marks a call in progress on a watched thread for as long as it lives.
  class Call {
   public:
    Call(Watchdog &watchdog, int thread, const char *what, std::chrono::milliseconds limit);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

   private:
    Watchdog &watchdog_;
    int thread_;
  };

 private:
  struct Slot {
    std::string camera;
    const char *what = nullptr;  // null while no call is in progress
    std::chrono::steady_clock::time_point since;
    std::chrono::milliseconds limit{0};
  };
  void Run();

  SoakReport &report_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::vector<Slot> slots_;
  std::thread thread_;
};

}  // namespace soak
