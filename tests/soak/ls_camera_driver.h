// The camera of the ls_ functions (one per process): frames from the pipe,
// one packet length (one frame) at a time. What reports loss here: a
// result code (LIBUSB_ERROR_NO_DEVICE once the camera is gone) and the
// camera's drop flag, which the driver asks for (ls_ep6stat) every
// kPollInterval and clears again, once seen, with a FIFO reset.
#pragma once

#include "camera_driver.h"

namespace soak {

class LsCameraDriver : public CameraDriver {
 public:
  static constexpr auto kPollInterval = std::chrono::milliseconds(200);
  // The smallest pipe the library takes, so that a pause fills it quickly.
  static constexpr int32_t kPipeBytes = 1048576;

  using CameraDriver::CameraDriver;
  const char *api() const override { return "ls_"; }

 protected:
  void Close() override;
  void ReadRound() override;
  void ApplySettings(const Step &step) override;
  void PauseConsumer(const Step &step) override;
  void Settle() override;
  // Opens and starts the camera with its FIFO emptied.
  int32_t OpenOnce() override;

 private:
  // Asks for the camera's drop flag; true when the camera is still there.
  bool PollDrops();
  // Stops, empties the camera's FIFO (which clears its drop flag) and starts again.
  void ClearDropFlag();
  // True when rc says the camera is gone; then it is plugged in again.
  bool Gone(int32_t rc);

  uint32_t exposure_us_ = 10000;
  uint64_t flag_cleared_at_ = 0;  // frames produced when the drop flag was last cleared
  Clock::time_point next_poll_;
};

}  // namespace soak
