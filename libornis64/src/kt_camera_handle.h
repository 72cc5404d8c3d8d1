// ornis64_camera: one camera opened through the camera API. It owns a libusb
// context of its own (so its reader handles only its own events and closing
// it touches no other camera), the OpenCamera with a stamped FIFO, the
// settings in effect, and the counters of its stream. Every call takes the
// handle's lock, so calls from several threads take turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kt_device_listing.h"
#include "kt_open_camera.h"
#include "ornis64.h"

struct ornis64_camera {
 public:
  // Claims and opens the listed camera; *camera receives the handle.
  static int32_t Open(const kt::ListedCamera &listed, ornis64_camera **camera);
  // Stops the camera when this handle started it, then frees everything.
  ~ornis64_camera();
  ornis64_camera(const ornis64_camera &) = delete;
  ornis64_camera &operator=(const ornis64_camera &) = delete;

  int32_t GetInfo(ornis64_info *info);

  int32_t SetExposure(uint32_t exposure_us);
  int32_t SetMode(uint8_t mode);
  int32_t SetGain(uint16_t gain);
  int32_t SetOffset(uint16_t offset);
  int32_t GetExposure(uint32_t *exposure_us);
  int32_t GetMode(uint8_t *mode);
  int32_t GetGain(uint16_t *gain);
  int32_t GetOffset(uint16_t *offset);
  int32_t SetAdcConfig(uint16_t config);
  int32_t GetAdcConfig(uint16_t *config);
  int32_t SaveSettings();
  int32_t ResetSettings();
  int32_t I2cRead(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status);
  int32_t I2cWrite(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status);

  int32_t Start();
  int32_t Stop();
  int32_t ReadFrame(uint16_t *pixels, size_t capacity, ornis64_frame *record, int32_t timeout_ms);
  int32_t Snap(uint16_t *pixels, size_t capacity, ornis64_frame *record, int32_t timeout_ms);
  int32_t GetStreamStats(ornis64_stream_stats *stats);

 private:
  using Clock = std::chrono::steady_clock;
  struct Settings {
    uint32_t exposure_us = 0;
    uint8_t mode = 0;
    uint16_t gain = 0;
    uint16_t offset = 0;
  };

  explicit ornis64_camera(uint32_t key) : key_(key) {}
  int32_t ReadIdentityAndSettings(const kt::ListedCamera &listed);
  int32_t ReadSettings();
  // Sends one setting; while running, stops first and restarts after it,
  // discarding what was taken with the old one.
  template <typename Send>
  int32_t Apply(Send send);
  // A setting: refused with `refusal` unless `allowed`, else applied and
  // noted in `field` once the camera took it.
  template <typename Value, typename Send>
  int32_t Change(bool allowed, int32_t refusal, Value value, Value Settings::*field, Send send);
  template <typename Value>
  int32_t Get(Value *out, Value Settings::*field);
  int32_t StartLocked();
  int32_t DiscardHeld();
  int32_t ReadFrameLocked(uint16_t *pixels, size_t capacity, ornis64_frame *record, int32_t timeout_ms);
  // Takes the oldest whole frame; false when none is held.
  bool TakeFrame(uint16_t *pixels, ornis64_frame *record);
  // Asks the camera whether it dropped frames: every check interval, or
  // with `now` at once; a new report marks the next frame.
  void CheckCameraDrops(bool now);
  // Asks the camera whether it dropped frames since its FIFO was last reset
  // and counts it, once a run; true when it newly did.
  bool CountCameraDrops();
  kt::Transport Usb() const { return camera_->GetTransport(); }
  size_t FramePixels() const { return static_cast<size_t>(camera_->PacketLength()) / 2; }

  std::mutex mutex_;
  const uint32_t key_;  // in the library's OpenDevices
  libusb_context *context_ = nullptr;
  std::unique_ptr<kt::OpenCamera> camera_;
  std::unique_ptr<uint8_t[]> discard_;  // one frame: where discarded frames go
  ornis64_info info_{};
  Settings settings_;
  bool running_ = false;         // started through this handle and not stopped
  bool ever_started_ = false;    // frames in the library may be of this handle's runs
  bool started_camera_ = false;  // this handle started the camera: closing stops it
  bool oneshot_asked_ = false;   // one-shot: a frame has been asked for and not yet read
  bool drop_reported_ = false;   // the camera's drop flag is set and counted
  bool loss_before_next_ = false;
  Clock::time_point next_drop_check_{};
  uint64_t sequence_ = 0;
  uint64_t frames_delivered_ = 0;
  uint64_t bytes_delivered_ = 0;
  uint64_t frames_discarded_ = 0;
  uint64_t camera_drops_ = 0;
};
