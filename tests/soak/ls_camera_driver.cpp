#include "ls_camera_driver.h"

#include <libusb.h>

#include "ornis64.h"
#include "vcam.h"

namespace soak {
namespace {

constexpr uint8_t kEp6Dropped = 0x04;  // frames dropped since the last FIFO reset
constexpr auto kDrain = std::chrono::milliseconds(50);

}  // namespace

int32_t LsCameraDriver::OpenOnce() {
  const auto limit = std::chrono::milliseconds(kCommandTimeoutMs);
  ls_initialize(kPipeBytes, setup_.frame_bytes);
  int32_t rc = 0;
  {
    auto watch = Watch("ls_enumdevices", limit);
    ls_enumdevices();
  }
  {
    auto watch = Watch("ls_opendevicebyserial", limit);
    rc = ls_opendevicebyserial(setup_.serial.c_str());
  }
  if (rc != 0) return rc;
  open_ = true;
  const uint64_t before = Produced();
  {
    auto watch = Watch("ls_setmode, ls_setinttime, ls_resetfifo, ls_setstate", 4 * limit);
    rc = ls_setmode(2, kCommandTimeoutMs);
    if (rc == 0) rc = ls_setinttime(exposure_us_, kCommandTimeoutMs);
    if (rc == 0) rc = ls_resetfifo(kCommandTimeoutMs);
    if (rc == 0) rc = ls_setstate(1, kCommandTimeoutMs);
  }
  if (rc != 0) return rc;
  ledger_.Discarded({before, Produced(), true});
  flag_cleared_at_ = before;
  last_frame_ = Clock::now();
  next_poll_ = Clock::now() + kPollInterval;
  return 0;
}

void LsCameraDriver::Close() {
  if (!open_) return;
  open_ = false;
  auto watch = Watch("ls_setstate(0), ls_closedevice", std::chrono::milliseconds(2 * kCommandTimeoutMs));
  ls_setstate(0, kCommandTimeoutMs);  // fails once the camera is gone; closed all the same
  // What the camera still sends goes to transfers that complete, so that
  // the close cancels none with half a frame on the bus.
  std::this_thread::sleep_for(kDrain);
  ls_closedevice();
}

bool LsCameraDriver::Gone(int32_t rc) {
  if (rc != LIBUSB_ERROR_NO_DEVICE) return false;
  Note("the library reported the camera gone");
  Replug();
  return true;
}

void LsCameraDriver::ReadRound() {
  {
    auto watch = Watch("ls_waitforpipe(50)", std::chrono::milliseconds(50));
    ls_waitforpipe(50);
  }
  for (;;) {
    int32_t got = 0;
    {
      auto watch = Watch("ls_getpipe", std::chrono::milliseconds(0));
      if (ls_getpipe(nullptr, 0) < setup_.frame_bytes) break;
      got = ls_getpipe(frame_.data(), setup_.frame_bytes);
    }
    if (got != setup_.frame_bytes) {
      Fail("ls_getpipe gave " + std::to_string(got) + " bytes where it held a whole frame");
      break;
    }
    CheckFrame(frame_.data(), false);
  }
  if (Clock::now() >= next_poll_) {
    next_poll_ = Clock::now() + kPollInterval;
    PollDrops();
  }
}

bool LsCameraDriver::PollDrops() {
  uint8_t status = 0;
  int32_t rc = 0;
  {
    auto watch = Watch("ls_ep6stat", std::chrono::milliseconds(kCommandTimeoutMs));
    rc = ls_ep6stat(&status, kCommandTimeoutMs);
  }
  const uint64_t after = Produced();
  if (Gone(rc)) return false;
  if (rc != 0) {
    FailCall("ls_ep6stat", rc);
    return true;
  }
  if ((status & kEp6Dropped) != 0) {
    Note("the camera's drop flag is set");
    ledger_.CameraDropReport(flag_cleared_at_, after);
    ClearDropFlag();
  } else {
    // Every frame of a gap seen so far was made before this look, so a
    // frame the camera dropped would have set the flag.
    ledger_.Resolve("the camera's drop flag was clear");
  }
  return true;
}

void LsCameraDriver::ClearDropFlag() {
  const uint64_t before = Produced();
  int32_t rc = 0;
  {
    auto watch = Watch("ls_setstate(0), ls_resetfifo, ls_setstate(1)",
                       std::chrono::milliseconds(3 * kCommandTimeoutMs + kDrain.count()));
    rc = ls_setstate(0, kCommandTimeoutMs);
    // A reset empties the camera's buffer at once: with the camera stopped
    // and drained first, no transfer is cut in the middle of a frame.
    std::this_thread::sleep_for(kDrain);
    if (rc == 0) rc = ls_resetfifo(kCommandTimeoutMs);
    if (rc == 0) rc = ls_setstate(1, kCommandTimeoutMs);
  }
  if (Gone(rc)) return;
  if (rc != 0) FailCall("clearing the drop flag", rc);
  ledger_.Discarded({before, Produced(), true});
  flag_cleared_at_ = before;
}

void LsCameraDriver::ApplySettings(const Step &step) {
  exposure_us_ = kExposures[static_cast<size_t>(step.choice) % std::size(kExposures)];
  int32_t rc = 0;
  {
    auto watch = Watch("ls_setinttime", std::chrono::milliseconds(kCommandTimeoutMs));
    rc = ls_setinttime(exposure_us_, kCommandTimeoutMs);
  }
  if (!Gone(rc) && rc != 0) FailCall("ls_setinttime", rc);
}

void LsCameraDriver::PauseConsumer(const Step &step) {
  exposure_us_ = kFastExposure;
  int32_t rc = 0;
  {
    auto watch = Watch("ls_setinttime", std::chrono::milliseconds(kCommandTimeoutMs));
    rc = ls_setinttime(exposure_us_, kCommandTimeoutMs);
  }
  if (Gone(rc)) return;
  if (rc != 0) FailCall("ls_setinttime", rc);
  std::this_thread::sleep_for(std::chrono::milliseconds(200 + step.value * 2));
}

void LsCameraDriver::Settle() {
  vcam_bulk_fault(setup_.vcam_id, VCAM_BULK_OK, 0, 0);
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  while (open_ && Clock::now() < until) ReadRound();
  if (!open_) return;
  {
    auto watch = Watch("ls_setstate(0)", std::chrono::milliseconds(kCommandTimeoutMs));
    ls_setstate(0, kCommandTimeoutMs);
  }
  // The last frames, then one more look at the drop flag, which settles
  // every gap they show.
  std::this_thread::sleep_for(kDrain);
  ReadRound();
  if (open_ && PollDrops()) ledger_.Resolve("the end of the soak");
}

}  // namespace soak
