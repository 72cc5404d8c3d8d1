/*
 * Drives one virtual camera from its own thread: it opens the camera, fills the library's rings
 * once, then alternates read rounds with scheduled faults until told to finish, when it settles
 * the gaps and closes. Faults are planted in the camera model and mostly show up in a later read
 * round, where the derived class reacts with Reopen or Replug. The park flags, guarded by
 * park_mutex_, and the atomics carry requests and progress between this thread and its callers.
 */
#include "camera_driver.h"

#include <libusb.h>

#include "ornis64.h"
#include "vcam.h"

namespace soak {
namespace {

// A camera asked to park first streams this long with no fault planned, so
// that what a fault started (a reader that ended at a stall) is over.
constexpr auto kCleanBeforePark = std::chrono::milliseconds(300);

}  // namespace

CameraDriver::CameraDriver(const CameraSetup &setup, uint64_t seed, SoakReport &report, Watchdog &watchdog)
    : setup_(setup),
      report_(report),
      ledger_(setup.name, report),
      frame_(static_cast<size_t>(setup.frame_bytes)),
      watchdog_(watchdog),
      watch_slot_(watchdog.AddThread(setup.name)),
      schedule_(seed, setup.index) {}

CameraDriver::~CameraDriver() {
  if (thread_.joinable()) Finish();
}

void CameraDriver::Start() { thread_ = std::thread(&CameraDriver::Run, this); }

// finishing_ is set before Release, so a parked thread that wakes finds its loop over, and the
// same notification ends a WaitParked still in progress.
void CameraDriver::Finish() {
  finishing_.store(true);
  Release();
  if (thread_.joinable()) thread_.join();
}

uint64_t CameraDriver::CameraDropped() const {
  return dropped_before_plug_ + vcam_frames_dropped(setup_.vcam_id);
}

uint64_t CameraDriver::Produced() const { return vcam_frames_produced(setup_.vcam_id); }

void CameraDriver::FailCall(const char *call, int32_t rc) {
  Fail(std::string(call) + " returned " + std::to_string(rc) + " (" + ls_geterrorstring(rc) + ")");
}

bool CameraDriver::CheckFrame(const uint8_t *bytes, bool flagged) {
  // Set even for a torn or rejected frame: the stuck check in Run asks whether data arrives, not
  // whether it is right.
  last_frame_ = Clock::now();
  uint32_t seq = 0;
  bool fine = false;
  if (!ReadTestFrame(bytes, frame_.size(), seq))
    ledger_.TornFrame(seq, "its bytes are not those of one numbered frame");
  else
    fine = ledger_.Frame(seq, flagged);
  // The ledger is updated without a lock on the camera thread; other threads read these copies
  // instead while it runs.
  frames_so_far_.store(ledger_.totals().frames, std::memory_order_relaxed);
  gaps_so_far_.store(ledger_.totals().gaps, std::memory_order_relaxed);
  return fine;
}

bool CameraDriver::Open() {
  const int32_t rc = OpenOnce();
  if (rc == 0) return true;
  FailCall("opening and starting the camera", rc);
  return false;
}

void CameraDriver::Run() {
  if (!Open()) return;
  // The library's rings take memory as they first fill: filled once here,
  // they count in the baseline sample as much as at the end.
  Step warm_up;
  warm_up.fault = Fault::kConsumerPause;
  // In the handle flavour this pause lasts 1500 + 500 * 2 = 2500 ms.
  warm_up.value = 500;
  Note("warm-up: a consumer pause that fills the rings once");
  PauseConsumer(warm_up);
  last_frame_ = Clock::now();
  Step step = schedule_.Next();
  auto next_step = Clock::now() + std::chrono::milliseconds(step.stream_ms);
  while (!finishing_.load()) {
    ParkIfAsked();
    if (!open_) {
      Reopen("the camera is not open");
      if (!open_) return;  // reported by Reopen
      continue;
    }
    ReadRound();
    // A read that merely times out is not treated as a failure by the handle flavour, so a stream
    // that stopped without an error code is caught here.
    if (open_ && Clock::now() - last_frame_ > kStuck) {
      Reopen("no frame for 2.5 s");
      continue;
    }
    // Looked at once per round, so a step can start late by the length of a read round.
    if (Clock::now() >= next_step) {
      Apply(step);
      step = schedule_.Next();
      next_step = Clock::now() + std::chrono::milliseconds(step.stream_ms);
    }
  }
  if (open_) Settle();
  Close();
}

void CameraDriver::Apply(const Step &step) {
  const int id = setup_.vcam_id;
  Event(Describe(step));
  switch (step.fault) {
    case Fault::kShortTransfers: vcam_bulk_fault(id, VCAM_BULK_SHORT, step.after, step.count); break;
    case Fault::kOverflowTransfers: vcam_bulk_fault(id, VCAM_BULK_OVERFLOW, step.after, step.count); break;
    case Fault::kIoErrors: vcam_bulk_fault(id, VCAM_BULK_IO, step.after, step.count); break;
    case Fault::kTimeout: vcam_bulk_fault(id, VCAM_BULK_TIMEOUT, step.after, 1); break;
    case Fault::kStall: vcam_bulk_fault(id, VCAM_BULK_STALL, step.after, 1); break;
    case Fault::kUnplug: vcam_unplug(id); break;
    case Fault::kUnplugAtTransfer: vcam_bulk_fault(id, VCAM_BULK_NO_DEVICE, step.after, 1); break;
    case Fault::kDeviceBuffer:
      // The value picks 0 to 3 whole frames: 7 % 4 gives a buffer of 3 frames.
      vcam_set_device_buffer(id,
                             static_cast<size_t>(step.value % 4) * static_cast<size_t>(setup_.frame_bytes));
      break;
    case Fault::kReorderCompletions: vcam_reorder_completions(id, step.value % 2); break;
    case Fault::kConsumerPause:
      PauseConsumer(step);
      last_frame_ = Clock::now();
      break;
    case Fault::kSettings: ApplySettings(step); break;
    case Fault::kReopen: Reopen("scheduled"); break;
  }
}

bool CameraDriver::SaysGone(int32_t rc) {
  return rc == LIBUSB_ERROR_NO_DEVICE || rc == KT_ERR_SERIAL_NUM_NOT_FOUND ||
         rc == KT_ERR_NO_DEVICES_ATTACHED;
}

// The order matters: pending gaps are put down to the unplug first, the drop counter is saved
// before vcam_plug restarts it, and the ledger forgets the old numbering only once the camera is
// back.
void CameraDriver::PlugBackIn() {
  ledger_.Unplugged();
  Close();
  // What was planned for the camera that left does not carry over.
  vcam_bulk_fault(setup_.vcam_id, VCAM_BULK_OK, 0, 0);
  dropped_before_plug_ += vcam_frames_dropped(setup_.vcam_id);
  vcam_plug(setup_.vcam_id);
  ledger_.PoweredOn();
  Note("plugged in again");
}

void CameraDriver::Replug() {
  PlugBackIn();
  Reopen("after the replug");
}

void CameraDriver::Reopen(const char *why) {
  Note(std::string("reopen: ") + why);
  Close();
  int32_t rc = 0;
  // A camera reported gone is plugged in and tried again at once; other failures wait 200 ms, so
  // the waits add up to at most 4 s. If all attempts fail, Run sees open_ still false and ends the
  // thread.
  for (int attempt = 0; attempt < 20; ++attempt) {
    rc = OpenOnce();
    if (rc == 0) {
      last_frame_ = Clock::now();
      return;
    }
    Close();
    if (SaysGone(rc)) {
      Note("the library reported the camera gone while it opened");
      PlugBackIn();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  FailCall("opening again", rc);
}

void CameraDriver::AskToPark() {
  std::lock_guard<std::mutex> lock(park_mutex_);
  park_asked_ = true;
}

// True also when the driver is finishing, parked or not; false means the limit ran out.
bool CameraDriver::WaitParked(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(park_mutex_);
  return park_changed_.wait_for(lock, limit, [this] { return parked_ || finishing_.load(); });
}

void CameraDriver::Release() {
  std::lock_guard<std::mutex> lock(park_mutex_);
  park_asked_ = false;
  park_changed_.notify_all();
}

void CameraDriver::ParkIfAsked() {
  {
    std::lock_guard<std::mutex> lock(park_mutex_);
    if (!park_asked_) return;
  }
  // Clear what is planned, then stream cleanly for a while: the sample
  // sees the camera as it is between faults.
  vcam_bulk_fault(setup_.vcam_id, VCAM_BULK_OK, 0, 0);
  const auto cleared = Clock::now();
  while (!finishing_.load() && open_ && Clock::now() - cleared < kCleanBeforePark) ReadRound();
  // park_asked_ stays set on this return, so Run comes back here on its next pass.
  if (!open_ || Clock::now() - last_frame_ > std::chrono::milliseconds(100)) return;  // not streaming yet
  std::unique_lock<std::mutex> lock(park_mutex_);
  parked_ = true;
  park_changed_.notify_all();
  // If Release came during the clean streaming above, the condition already holds and the thread
  // does not stay parked.
  park_changed_.wait(lock, [this] { return !park_asked_; });
  parked_ = false;
  lock.unlock();
  // Time spent parked must not count as a stuck stream. The schedule's due time is not moved, so
  // an overdue step follows right after the next read round.
  last_frame_ = Clock::now();
}

}  // namespace soak
