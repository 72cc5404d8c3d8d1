#include "handle_camera_driver.h"

#include <libusb.h>

#include "vcam.h"

namespace soak {
namespace {

using std::chrono::milliseconds;

// Limits of the calls that send several commands of the library's own
// 1000 ms time-out: opening (the listing opens every camera, then the
// sensor, version and four settings are read), a settings change while
// running (stop, the setting, up to 2 s of draining, the FIFO reset,
// start), a start, a close.
constexpr milliseconds kOpenLimit{15000};
constexpr milliseconds kChangeLimit{9000};
constexpr milliseconds kStartLimit{6000};
constexpr milliseconds kCloseLimit{3000};
// The reader's own call: its time-out and the drop-flag request it may send.
constexpr milliseconds kReadLimit{CameraDriver::kReadTimeoutMs + 1000};

}  // namespace

HandleCameraDriver::HandleCameraDriver(const CameraSetup &setup, uint64_t seed, SoakReport &report,
                                       Watchdog &watchdog)
    : CameraDriver(setup, seed, report, watchdog), pixels_(static_cast<size_t>(setup.frame_bytes) / 2) {}

void HandleCameraDriver::NewRun(uint64_t before) {
  ledger_.Discarded({before, Produced(), true});
  ledger_.ExpectFreshFrom(before);
  run_from_ = before;
  next_sequence_ = 0;
}

int32_t HandleCameraDriver::OpenOnce() {
  int32_t rc = 0;
  {
    auto watch = Watch("ornis64_open", kOpenLimit);
    rc = ornis64_open(setup_.serial.c_str(), &camera_);
  }
  if (rc != 0) {
    camera_ = nullptr;
    return rc;
  }
  open_ = true;
  read_by_handle_ = 0;
  camera_drops_ = 0;
  {
    auto watch = Watch("ornis64_set_exposure, ornis64_set_mode", 2 * kChangeLimit);
    rc = ornis64_set_exposure(camera_, exposure_us_);
    if (rc == 0) rc = ornis64_set_mode(camera_, ORNIS64_MODE_FREE);
  }
  if (rc != 0) return rc;
  const uint64_t before = Produced();
  {
    auto watch = Watch("ornis64_start", kStartLimit);
    rc = ornis64_start(camera_);
  }
  if (rc != 0) return rc;
  NewRun(before);
  last_frame_ = Clock::now();
  return 0;
}

void HandleCameraDriver::Close() {
  if (camera_ == nullptr) return;
  open_ = false;
  auto watch = Watch("ornis64_close", kCloseLimit);
  ornis64_close(camera_);
  camera_ = nullptr;
}

void HandleCameraDriver::ReadStats(Clock::time_point started) {
  ornis64_stream_stats stats{};
  int32_t rc = 0;
  {
    auto watch = Watch("ornis64_get_stream_stats", milliseconds(1000));
    rc = ornis64_get_stream_stats(camera_, &stats);
  }
  if (rc != 0) {
    FailCall("ornis64_get_stream_stats", rc);
    return;
  }
  if (stats.frames_delivered != read_by_handle_)
    Fail("frames_delivered is " + std::to_string(stats.frames_delivered) + " after " +
         std::to_string(read_by_handle_) + " frames read");
  if (stats.camera_drops > camera_drops_) {
    camera_drops_ = stats.camera_drops;
    Note("camera_drops rose to " + std::to_string(camera_drops_));
    ledger_.CameraDropReport(run_from_, Produced());
  }
  // The library has asked the camera for its drop flag at least once after
  // every gap seen this long before the look.
  ledger_.ResolveSeenBefore(started - kReportLag, "no flag, counter or result code within 1 s");
}

void HandleCameraDriver::ReadRound() {
  ornis64_frame record{};
  int32_t rc = 0;
  const auto started = Clock::now();
  {
    auto watch = Watch("ornis64_read_frame", kReadLimit);
    rc = ornis64_read_frame(camera_, pixels_.data(), pixels_.size(), &record, kReadTimeoutMs);
  }
  if (rc == 0) {
    ++read_by_handle_;
    if (record.sequence != next_sequence_)
      Fail("record sequence " + std::to_string(record.sequence) + " where " + std::to_string(next_sequence_) +
           " was due");
    next_sequence_ = record.sequence + 1;
    if (record.pixels != pixels_.size() || record.exposure_us != exposure_us_)
      Fail("record of " + std::to_string(record.pixels) + " pixels at " + std::to_string(record.exposure_us) +
           " us where " + std::to_string(pixels_.size()) + " at " + std::to_string(exposure_us_) +
           " were due");
    CheckFrame(reinterpret_cast<const uint8_t *>(pixels_.data()),
               (record.flags & ORNIS64_FRAME_LOSS_BEFORE) != 0);
  } else if (rc == LIBUSB_ERROR_NO_DEVICE) {
    Note("the library reported the camera gone");
    Replug();
    return;
  } else if (rc == LIBUSB_ERROR_PIPE) {
    Note("the library reported a stall");
    Reopen("after a stall");
    return;
  } else if (rc != LIBUSB_ERROR_TIMEOUT) {
    FailCall("ornis64_read_frame", rc);
  }
  ReadStats(started);
}

bool HandleCameraDriver::Change(int which, int choice) {
  const uint64_t before = Produced();
  int32_t rc = 0;
  const char *call = "";
  {
    auto watch = Watch("a setting while running", kChangeLimit);
    switch (which % 3) {
      case 0:
        call = "ornis64_set_exposure";
        exposure_us_ = kExposures[static_cast<size_t>(choice) % std::size(kExposures)];
        rc = ornis64_set_exposure(camera_, exposure_us_);
        break;
      case 1:
        call = "ornis64_set_gain";
        rc = ornis64_set_gain(camera_, static_cast<uint16_t>(choice % 64));
        break;
      default:
        call = "ornis64_set_offset";
        rc = ornis64_set_offset(camera_, static_cast<uint16_t>(choice % 512));
        break;
    }
  }
  if (rc == LIBUSB_ERROR_NO_DEVICE) {
    Note(std::string(call) + ": the camera is gone");
    Replug();
    return false;
  }
  if (rc != 0) FailCall(call, rc);
  // The library asks the camera once more before the change resets its
  // FIFO: a rise now reaches the frames of the run that ended.
  ornis64_stream_stats stats{};
  {
    auto watch = Watch("ornis64_get_stream_stats", milliseconds(1000));
    rc = ornis64_get_stream_stats(camera_, &stats);
  }
  if (rc == 0 && stats.camera_drops > camera_drops_) {
    camera_drops_ = stats.camera_drops;
    Note("camera_drops rose to " + std::to_string(camera_drops_) + " with the change");
    ledger_.CameraDropReport(run_from_, Produced());
  }
  NewRun(before);
  return true;
}

void HandleCameraDriver::ApplySettings(const Step &step) { Change(step.value, step.choice); }

void HandleCameraDriver::PauseConsumer(const Step &step) {
  if (!Change(0, 0)) return;  // the first exposure, the fastest
  std::this_thread::sleep_for(milliseconds(1500 + step.value * 2));
}

void HandleCameraDriver::Settle() {
  vcam_bulk_fault(setup_.vcam_id, VCAM_BULK_OK, 0, 0);
  // Long enough for the library to look at the camera's drop flag after
  // the last gap; gaps still coming on a busy host keep it reading longer.
  const auto begin = Clock::now();
  while (open_ && Clock::now() - begin < std::chrono::seconds(10) &&
         (Clock::now() - begin < 2 * kReportLag || ledger_.Pending() > 0))
    ReadRound();
  ledger_.Resolve("the end of the soak");
}

}  // namespace soak
