// CameraDriver: one virtual camera streamed through the library on a thread
// of its own: it reads and checks frames, injects the next fault of its
// schedule after the time the schedule says, and recovers from what the
// fault did as a program would (reopen after a stall or a stream that
// stopped, replug after an unplug). The ls_ and the handle flavours fill in
// how it opens, reads, polls and applies each fault.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fault_schedule.h"
#include "loss_ledger.h"
#include "soak_report.h"
#include "watchdog.h"

namespace soak {

struct CameraSetup {
  std::string name;    // "A", "B", ...
  std::string serial;  // on the virtual bus
  int vcam_id = -1;
  int index = 0;  // picks the schedule
  int32_t frame_bytes = 0;
};

class CameraDriver {
 public:
  using Clock = std::chrono::steady_clock;

  // Time limits of the calls, for the watchdog: the call's own time-out,
  // or the sum of the time-outs of what it sends, sized for a busy host.
  static constexpr int32_t kCommandTimeoutMs = 3000;
  static constexpr int32_t kReadTimeoutMs = 1000;
  // A camera that should stream and has delivered nothing for this long is
  // opened again.
  static constexpr auto kStuck = std::chrono::milliseconds(2500);
  // Exposures the schedule picks from, valid for every sensor used here.
  static constexpr uint32_t kExposures[] = {1100, 2000, 5000, 10000, 20000};
  static constexpr uint32_t kFastExposure = 1100;

  CameraDriver(const CameraSetup &setup, uint64_t seed, SoakReport &report, Watchdog &watchdog);
  virtual ~CameraDriver();
  CameraDriver(const CameraDriver &) = delete;
  CameraDriver &operator=(const CameraDriver &) = delete;

  void Start();
  // Ends the schedule, lets the camera stream a little longer so that late
  // reports arrive, settles every gap, closes.
  void Finish();

  // For a sample of the process: the camera thread parks where it is open
  // and streaming with no fault planned, until Release.
  void AskToPark();
  bool WaitParked(std::chrono::milliseconds limit);
  void Release();

  const std::string &name() const { return setup_.name; }
  // Frames the camera's own buffer dropped over the whole soak (the virtual
  // camera counts from its latest plug-in).
  uint64_t CameraDropped() const;
  // After Finish: the ledger of the whole run.
  const LossLedger &ledger() const { return ledger_; }
  // While it runs, from any thread.
  uint64_t FramesSoFar() const { return frames_so_far_.load(std::memory_order_relaxed); }
  uint64_t GapsSoFar() const { return gaps_so_far_.load(std::memory_order_relaxed); }
  virtual const char *api() const = 0;

 protected:
  virtual void Close() = 0;
  // Reads what there is (waiting a little when nothing is), checks it, and
  // handles what the library reported.
  virtual void ReadRound() = 0;
  virtual void ApplySettings(const Step &step) = 0;
  virtual void PauseConsumer(const Step &step) = 0;
  // After the schedule: the last reports are fetched and every gap settled.
  virtual void Settle() = 0;

  // Opens and starts the camera once: 0, or the code of the call that failed.
  virtual int32_t OpenOnce() = 0;
  // Close and open again, as a program would; the close and the open are a
  // discard the ledger knows of. A camera that the library reports gone
  // meanwhile is plugged in again.
  void Reopen(const char *why);
  // The library reported the camera gone: close, plug it in again, open.
  void Replug();
  // Result codes by which the library says that the camera is not there.
  static bool SaysGone(int32_t rc);

  uint64_t Produced() const;
  // A frame's bytes as read: checked whole, then numbered in the ledger.
  bool CheckFrame(const uint8_t *bytes, bool flagged);
  // Calls of the camera thread that the watchdog guards. A limit is never
  // below kLeastLimit, so that a host that holds a process back for a
  // moment does not fail a call that waits only a few milliseconds.
  static constexpr std::chrono::milliseconds kLeastLimit{1000};
  Watchdog::Call Watch(const char *what, std::chrono::milliseconds limit) {
    return Watchdog::Call(watchdog_, watch_slot_, what, std::max(limit, kLeastLimit));
  }
  void Event(const std::string &what) { report_.Event(setup_.name, what); }
  void Note(const std::string &what) { report_.Note(setup_.name, what); }
  void Fail(const std::string &what) { report_.Fail(setup_.name, what); }
  void FailCall(const char *call, int32_t rc);

  const CameraSetup setup_;
  SoakReport &report_;
  LossLedger ledger_;
  std::vector<uint8_t> frame_;
  Clock::time_point last_frame_;
  bool open_ = false;

 private:
  void Run();
  // The first open; false (after a failure report) when it fails.
  bool Open();
  void Apply(const Step &step);
  // Closes, and plugs the camera that left in again: its numbering restarts.
  void PlugBackIn();
  void ParkIfAsked();

  Watchdog &watchdog_;
  int watch_slot_ = -1;
  FaultSchedule schedule_;
  uint64_t dropped_before_plug_ = 0;
  std::atomic<uint64_t> frames_so_far_{0};
  std::atomic<uint64_t> gaps_so_far_{0};
  std::atomic<bool> finishing_{false};
  std::thread thread_;

  std::mutex park_mutex_;
  std::condition_variable park_changed_;
  bool park_asked_ = false;
  bool parked_ = false;
};

}  // namespace soak
