// A camera of the camera API (an ornis64_camera handle): frames with their
// records. What reports loss here: a result code (LIBUSB_ERROR_PIPE after a
// stall, LIBUSB_ERROR_NO_DEVICE once the camera is gone), the record's
// ORNIS64_FRAME_LOSS_BEFORE flag, and the stream counter camera_drops,
// which the library raises when it finds the camera's drop flag set (it
// asks every quarter second while frames are read). A gap that no flag,
// counter or result code has covered kReportLag after it was seen is
// silent.
#pragma once

#include <vector>

#include "camera_driver.h"
#include "ornis64.h"

namespace soak {

class HandleCameraDriver : public CameraDriver {
 public:
  static constexpr auto kReportLag = std::chrono::seconds(1);

  HandleCameraDriver(const CameraSetup &setup, uint64_t seed, SoakReport &report, Watchdog &watchdog);
  const char *api() const override { return "handle"; }

 protected:
  void Close() override;
  void ReadRound() override;
  void ApplySettings(const Step &step) override;
  void PauseConsumer(const Step &step) override;
  void Settle() override;
  int32_t OpenOnce() override;

 private:
  // A start or a settings change began when the camera had produced
  // `before` frames: nothing older may come, and the records count from 0.
  void NewRun(uint64_t before);
  // Sends one setting; false when the camera was gone (it has been replugged).
  bool Change(int which, int choice);
  void ReadStats(Clock::time_point started);

  ornis64_camera *camera_ = nullptr;
  std::vector<uint16_t> pixels_;
  uint32_t exposure_us_ = 10000;
  uint64_t run_from_ = 0;  // frames produced when the camera's FIFO was last reset
  uint64_t next_sequence_ = 0;
  uint64_t read_by_handle_ = 0;
  uint64_t camera_drops_ = 0;
};

}  // namespace soak
