/*
 * Runs one camera from claim to release: Open builds the handle step by step, and the destructor
 * undoes however much of it was built. Calls on an open handle take mutex_ once, then work through
 * helpers that expect it held, because std::mutex cannot be locked again by the same thread. A
 * setting goes through Apply, which stops a running camera, sends, and restarts it through
 * StartLocked, so that frames of the old value are thrown away. Frames arrive as two queues, bytes
 * and stamps, which TakeFrame and DiscardHeld empty in step. Drops inside the camera are polled
 * during reads and show up as a counter and a flag on the next frame.
 */
#include "kt_camera_handle.h"

#include <libusb.h>

#include <algorithm>
#include <new>
#include <thread>

#include "cmd_acquisition.h"
#include "cmd_adc.h"
#include "cmd_i2c.h"
#include "cmd_sensor.h"
#include "kt_library.h"
#include "protocol.h"

using kt::library;

namespace {

// StartLocked also gives this limit to FlushTransfers. A call that sends several commands can hold
// the lock for several times as long.
constexpr uint32_t kCommandTimeout = 1000;  // ms, for every command the handle sends
// How often a running camera is asked whether it dropped frames.
constexpr auto kDropCheckInterval = std::chrono::milliseconds(250);

// Rounds towards zero: 0.9 ms left becomes 0, which ReadFrameLocked takes as timed out.
int64_t to_milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

// After the claim, an early return destroys `opening`, and its destructor does the cleaning up.
// *camera is written only on success.
int32_t ornis64_camera::Open(const kt::ListedCamera &listed, ornis64_camera **camera) {
  const ornis64_device &record = listed.record;
  // Claimed before any USB work, so a second open of the same camera is refused without sending it
  // anything.
  if (!library().Opened().Claim(listed.key,
                                {record.manufacturer, record.product, record.serial, record.mcu1_version}))
    return KT_ERR_DEVICE_IN_USE;
  // From here on the destructor gives the claim back.
  std::unique_ptr<ornis64_camera> opening(new (std::nothrow) ornis64_camera(listed.key));
  // No object means no destructor, so this is the one path that must release the claim by hand.
  if (!opening) {
    library().Opened().Release(listed.key);
    return LIBUSB_ERROR_NO_MEM;
  }
  const int initialised = libusb_init(&opening->context_);
  if (initialised != LIBUSB_SUCCESS) {
    // A failed libusb_init leaves no context to free, and null makes the destructor skip
    // libusb_exit.
    opening->context_ = nullptr;
    return initialised;
  }
  // Looked up again because a libusb device belongs to the context that enumerated it, and this
  // handle has its own. Empty when the camera is no longer found.
  const kt::UsbDeviceRef device = kt::find_camera(opening->context_, listed.key);
  if (!device) return LIBUSB_ERROR_NO_DEVICE;
  kt::OpenCamera::Settings settings;
  settings.pipe_size = kt::Library::kDefaultPipeSize;
  settings.packet_length = 0;  // the camera's own: one frame per transfer
  // TakeFrame and DiscardHeld find frames by popping these records, so reading depends on them.
  settings.frame_records = true;
  const int32_t opened =
      kt::OpenCamera::Open(opening->context_, device.get(), -1, settings, opening->camera_);
  if (opened != 0) return opened;
  // Allocated once here, so that DiscardHeld can drain frames later without an allocation that
  // might fail.
  opening->discard_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(opening->camera_->PacketLength())]);
  if (!opening->discard_) return LIBUSB_ERROR_NO_MEM;
  const int32_t read = opening->ReadIdentityAndSettings(listed);
  if (read != 0) return read;
  *camera = opening.release();
  return 0;
}

// The order matters: the stop command needs the open camera, the camera needs the context, and the
// key goes last, so nobody can claim the camera while this handle still holds it. No lock is
// taken, so no other call may be using the handle.
ornis64_camera::~ornis64_camera() {
  if (camera_) {
    // Stays set after Stop, so a stop command that failed there is tried once more here. A camera
    // this handle never started is left as it was found.
    if (started_camera_)
      kt::set_state(Usb(), 0, kCommandTimeout);  // a camera that is gone is closed all the same
    camera_->Close();
    camera_.reset();
  }
  if (context_ != nullptr) libusb_exit(context_);
  library().Opened().Release(key_);
}

// Runs inside Open, before another thread can have the handle, so it needs no lock. info_ does not
// change afterwards.
int32_t ornis64_camera::ReadIdentityAndSettings(const kt::ListedCamera &listed) {
  kt::copy_text(info_.serial, listed.record.serial);
  kt::copy_text(info_.product, listed.record.product);
  info_.mcu1_version = listed.record.mcu1_version;
  info_.packet_length = camera_->PacketLength();
  // Two bytes per pixel: a packet of 4096 bytes holds 2048 pixels.
  info_.pixel_count = camera_->PacketLength() / 2;
  info_.reader_priority = camera_->ReaderPriority();
  uint16_t type = 0;
  uint16_t pixels = 0;
  const int32_t sensor = kt::read_sensor_record(Usb(), type, pixels, kCommandTimeout);
  // A sensor head that reports a problem still gives its type; a failed
  // transfer fails the open.
  if (sensor != 0 && sensor != KT_ERROR_SENSOR_NOT_CONNECTED && sensor != KT_ERROR_SENSOR_EEP_INVALID)
    return sensor;
  info_.sensor_type = type;
  if (const kt::SensorInfo *known = kt::find_sensor(type)) {
    kt::copy_text(info_.sensor_name, known->name);
    info_.exposure_min_us = known->min_time_us;
    info_.exposure_max_us = known->max_time_us;
  } else {
    // For an unknown sensor SetExposure's range check lets every value through, and the camera's
    // answer decides.
    info_.exposure_min_us = 0;
    info_.exposure_max_us = UINT32_MAX;
  }
  const int32_t version = kt::get_register(Usb(), kt::kRegVersion, &info_.mcu2_version, kCommandTimeout);
  if (version != 0) return version;
  return ReadSettings();
}

// Reads into a local copy and stores it only when all four reads succeeded, so a failure half way
// leaves settings_ as it was.
int32_t ornis64_camera::ReadSettings() {
  Settings read;
  int32_t rc = kt::get_register(Usb(), kt::kRegIntTime, &read.exposure_us, kCommandTimeout);
  if (rc == 0) rc = kt::get_register(Usb(), kt::kRegMode, &read.mode, kCommandTimeout);
  if (rc == 0) rc = kt::adc_read_register(Usb(), kt::kAdcGain1, &read.gain, kCommandTimeout);
  if (rc == 0) rc = kt::adc_read_register(Usb(), kt::kAdcOffset1, &read.offset, kCommandTimeout);
  if (rc != 0) return rc;
  // Other bits of the register would spoil the comparison with ORNIS64_MODE_ONESHOT.
  read.mode = static_cast<uint8_t>(read.mode & kt::kModeMask);
  settings_ = read;
  return 0;
}

int32_t ornis64_camera::GetInfo(ornis64_info *info) {
  if (info == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  *info = info_;
  return 0;
}

// ---- settings ----------------------------------------------------------------

template <typename Send>
int32_t ornis64_camera::Apply(Send send) {
  if (!running_) return send();
  // If the stop fails, nothing is sent and the handle still counts as running.
  const int32_t stopped = kt::set_state(Usb(), 0, kCommandTimeout);
  if (stopped != 0) return stopped;
  const int32_t sent = send();
  // Restarted even when the send failed, so that a refused setting does not end the run. The
  // send's error is reported first. An error from the restart alone means that the camera took the
  // setting but the handle is no longer running.
  const int32_t restarted = StartLocked();
  return sent != 0 ? sent : restarted;
}

// The value is noted inside the function given to Apply, before the restart, because StartLocked
// reads settings_.mode to choose between streaming and one-shot. Noted any later, a change of mode
// would restart the camera in the old way.
template <typename Value, typename Send>
int32_t ornis64_camera::Change(bool allowed, int32_t refusal, Value value, Value Settings::*field,
                               Send send) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!allowed) return refusal;  // before anything is sent
  return Apply([&] {
    const int32_t rc = send(value);
    if (rc == 0) settings_.*field = value;
    return rc;
  });
}

// Answers from settings_, the values last read from or accepted by the camera, without a USB
// command.
template <typename Value>
int32_t ornis64_camera::Get(Value *out, Value Settings::*field) {
  if (out == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  *out = settings_.*field;
  return 0;
}

// The limits are inclusive. They are read before Change takes the lock, which works because info_
// is fixed once Open has returned.
int32_t ornis64_camera::SetExposure(uint32_t exposure_us) {
  return Change(exposure_us >= info_.exposure_min_us && exposure_us <= info_.exposure_max_us,
                KT_ERR_EXPOSURE_RANGE, exposure_us, &Settings::exposure_us,
                [&](uint32_t value) { return kt::set_int_time(Usb(), value, kCommandTimeout); });
}

int32_t ornis64_camera::SetMode(uint8_t mode) {
  return Change(mode <= kt::kModeHighest, KT_ERR_MODE_RANGE, mode, &Settings::mode,
                [&](uint8_t value) { return kt::set_mode(Usb(), value, kCommandTimeout); });
}

int32_t ornis64_camera::SetGain(uint16_t gain) {
  return Change(gain <= kt::kAdcGainHighest, KT_ERR_GAIN_RANGE, gain, &Settings::gain, [&](uint16_t value) {
    return kt::adc_write_register(Usb(), kt::kAdcGain1, value, kCommandTimeout);
  });
}

int32_t ornis64_camera::SetOffset(uint16_t offset) {
  return Change(
      offset <= kt::kAdcDataMask, KT_ERR_OFFSET_RANGE, offset, &Settings::offset,
      [&](uint16_t value) { return kt::adc_write_register(Usb(), kt::kAdcOffset1, value, kCommandTimeout); });
}

int32_t ornis64_camera::GetExposure(uint32_t *exposure_us) {
  return Get(exposure_us, &Settings::exposure_us);
}
int32_t ornis64_camera::GetMode(uint8_t *mode) { return Get(mode, &Settings::mode); }
int32_t ornis64_camera::GetGain(uint16_t *gain) { return Get(gain, &Settings::gain); }
int32_t ornis64_camera::GetOffset(uint16_t *offset) { return Get(offset, &Settings::offset); }

// The configuration is not kept in settings_, which is why GetAdcConfig asks the camera each time.
int32_t ornis64_camera::SetAdcConfig(uint16_t config) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Apply([&] { return kt::set_adc_config(Usb(), config, kCommandTimeout); });
}

int32_t ornis64_camera::GetAdcConfig(uint16_t *config) {
  if (config == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  return kt::adc_read_register(Usb(), kt::kAdcConfig, config, kCommandTimeout);
}

int32_t ornis64_camera::SaveSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return kt::save_settings(Usb(), kCommandTimeout);
}

int32_t ornis64_camera::ResetSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Apply([&] {
    const int32_t rc = kt::reset_settings(Usb(), kCommandTimeout);
    // Read back before Apply restarts the camera, since the reset may have changed the mode that
    // StartLocked goes by.
    return rc != 0 ? rc : ReadSettings();
  });
}

int32_t ornis64_camera::I2cRead(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status) {
  std::lock_guard<std::mutex> lock(mutex_);
  return kt::i2c_read(Usb(), kt::kReqI2c, address, buffer, count, status, kCommandTimeout);
}

int32_t ornis64_camera::I2cWrite(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status) {
  std::lock_guard<std::mutex> lock(mutex_);
  return kt::i2c_write(Usb(), kt::kReqI2c, address, data, count, status, kCommandTimeout);
}

// ---- acquisition -------------------------------------------------------------

int32_t ornis64_camera::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sent even when this handle is not running: the camera may have been found running, and
  // StartLocked needs it stopped.
  const int32_t stopped = kt::set_state(Usb(), 0, kCommandTimeout);
  if (stopped != 0) return stopped;
  return StartLocked();
}

// The caller holds the lock and has stopped the camera. running_ is cleared first, so each early
// return leaves the handle not running.
int32_t ornis64_camera::StartLocked() {
  running_ = false;
  // The FIFO reset clears the camera's drop flag: drops of the run that
  // ends since the last look are counted before it.
  if (ever_started_) CountCameraDrops();
  // The camera is stopped. Its FIFO is emptied, then every transfer in
  // flight is cancelled with whatever it brings (a completion that comes
  // late, or out of turn, would otherwise pass for a frame of the new run),
  // and last the library's own FIFO.
  const int32_t reset = kt::reset_device_fifo(Usb(), kCommandTimeout);
  if (reset != 0) return reset;
  if (!camera_->FlushTransfers(kCommandTimeout))
    return camera_->StreamEnded() ? camera_->StreamEndResult() : LIBUSB_ERROR_TIMEOUT;
  DiscardHeld();
  sequence_ = 0;
  oneshot_asked_ = false;
  // The FIFO reset above cleared the camera's flag, so a drop in the new run can be counted again.
  // A loss of the old run must not mark the new run's first frame.
  drop_reported_ = false;
  loss_before_next_ = false;
  next_drop_check_ = Clock::now() + kDropCheckInterval;
  // One-shot: each read asks for its frame.
  if (settings_.mode != ORNIS64_MODE_ONESHOT) {
    const int32_t started = kt::set_state(Usb(), 1, kCommandTimeout);
    if (started != 0) return started;
    started_camera_ = true;
  }
  // One-shot counts as running too, although the camera has not been told to start yet.
  running_ = true;
  ever_started_ = true;
  return 0;
}

int32_t ornis64_camera::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared before the command, so the handle is stopped even if the command fails. Frames already
  // held stay readable, because ReadFrameLocked looks for one before it checks running_.
  running_ = false;
  oneshot_asked_ = false;
  return kt::set_state(Usb(), 0, kCommandTimeout);
}

// Each turn takes one stamp and one packet of bytes, which keeps the two queues matched. Three
// stamps held means three packets read and 3 added to frames_discarded_.
int32_t ornis64_camera::DiscardHeld() {
  int32_t discarded = 0;
  kt::FrameStamp stamp;
  while (camera_->Records()->Pop(stamp)) {
    camera_->Fifo().Read(discard_.get(), camera_->PacketLength());
    camera_->RoomMade();
    ++discarded;
  }
  frames_discarded_ += static_cast<uint64_t>(discarded);
  return discarded;
}

bool ornis64_camera::TakeFrame(uint16_t *pixels, ornis64_frame *record) {
  kt::FrameStamp stamp;
  if (!camera_->Records()->Pop(stamp)) return false;
  // The stamp follows its frame's bytes, so the whole frame is there.
  camera_->Fifo().Read(reinterpret_cast<uint8_t *>(pixels), camera_->PacketLength());
  camera_->RoomMade();
  if (record != nullptr) {
    record->sequence = sequence_;
    record->time_ns = stamp.realtime_ns;
    record->monotonic_ns = stamp.monotonic_ns;
    record->exposure_us = settings_.exposure_us;
    record->mode = settings_.mode;
    record->gain = settings_.gain;
    record->offset = settings_.offset;
    record->pixels = static_cast<uint32_t>(FramePixels());
    record->flags = stamp.flags | (loss_before_next_ ? ORNIS64_FRAME_LOSS_BEFORE : 0u);
  }
  // The mark goes to one frame only, and is used up even when the caller passed no record.
  loss_before_next_ = false;
  ++sequence_;
  ++frames_delivered_;
  bytes_delivered_ += static_cast<uint64_t>(camera_->PacketLength());
  // The frame asked for has come, so the next one-shot read must ask again.
  oneshot_asked_ = false;
  return true;
}

void ornis64_camera::CheckCameraDrops(bool now) {
  // Outside a run nothing is asked; StartLocked counts what the last run left. With reads every
  // 100 ms and a 250 ms interval, about every third read sends the query.
  if (!running_ || drop_reported_ || (!now && Clock::now() < next_drop_check_)) return;
  next_drop_check_ = Clock::now() + kDropCheckInterval;
  if (!CountCameraDrops()) return;
  loss_before_next_ = true;
  // The camera's flag stays set until its FIFO is reset: reset it now, so
  // that a later drop of this run is seen too. The frames it held go with
  // it, part of the loss just reported.
  if (kt::reset_device_fifo(Usb(), kCommandTimeout) == 0) drop_reported_ = false;
}

// camera_drops_ counts how often the flag was found set, not how many frames were lost. A failed
// query counts as no drop and leaves drop_reported_ clear, so a later check asks again.
bool ornis64_camera::CountCameraDrops() {
  if (drop_reported_) return false;
  uint8_t status = 0;
  // The flag stays set until the FIFO reset of the next start: counted once.
  if (kt::ep6_status(Usb(), &status, kCommandTimeout) != 0 || (status & kt::kEp6Dropped) == 0) return false;
  drop_reported_ = true;
  ++camera_drops_;
  return true;
}

int32_t ornis64_camera::ReadFrame(uint16_t *pixels, size_t capacity, ornis64_frame *record,
                                  int32_t timeout_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReadFrameLocked(pixels, capacity, record, timeout_ms);
}

int32_t ornis64_camera::ReadFrameLocked(uint16_t *pixels, size_t capacity, ornis64_frame *record,
                                        int32_t timeout_ms) {
  if (pixels == nullptr || timeout_ms < 0) return LIBUSB_ERROR_INVALID_PARAM;
  // The capacity is in pixels, not bytes.
  if (capacity < FramePixels()) return KT_ERR_BUFFER_TOO_SMALL;
  if (!ever_started_) {
    DiscardHeld();  // a camera found running: its frames are not ours
    return KT_ERR_NOT_STARTED;
  }
  // Comes before TakeFrame, so that a loss found now marks the frame this very read returns.
  CheckCameraDrops(false);
  // Tried before the checks for an ended stream and a stopped run, so frames already held are
  // still delivered after an unplug or a Stop.
  if (TakeFrame(pixels, record)) return 0;
  if (camera_->StreamEnded()) return camera_->StreamEndResult();
  if (!running_) return KT_ERR_NOT_STARTED;
  // oneshot_asked_ survives a time-out: the next read goes on waiting for the same frame instead
  // of asking for a second one.
  if (settings_.mode == ORNIS64_MODE_ONESHOT && !oneshot_asked_) {
    const int32_t asked = kt::set_state(Usb(), 1, kCommandTimeout);
    if (asked != 0) return asked;
    oneshot_asked_ = true;
    started_camera_ = true;
  }
  // Counted from here, so the commands sent above do not use up the caller's time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (TakeFrame(pixels, record)) return 0;
    // An unplug ends the wait at once, not at the time-out.
    if (camera_->StreamEnded()) return camera_->StreamEndResult();
    // The wait goes in slices of at most 20 ms: 50 ms is waited as 20, 20 and 10, with a look for
    // a frame and for the stream's end between them. A time-out of 0 looks once and returns.
    const int64_t left = to_milliseconds(deadline - Clock::now());
    if (left <= 0) return LIBUSB_ERROR_TIMEOUT;
    // Bytes without their stamp yet: the stamp is on its way, look again.
    if (camera_->Fifo().WaitForData(static_cast<int32_t>(std::min<int64_t>(left, 20))) > 0)
      std::this_thread::yield();
  }
}

int32_t ornis64_camera::Snap(uint16_t *pixels, size_t capacity, ornis64_frame *record, int32_t timeout_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pixels == nullptr || timeout_ms < 0) return LIBUSB_ERROR_INVALID_PARAM;
  if (capacity < FramePixels()) return KT_ERR_BUFFER_TOO_SMALL;
  // Must be noted before StartLocked changes it. The snap always begins a new run, so a frame held
  // from earlier is never returned.
  const bool was_running = running_;
  int32_t rc = kt::set_state(Usb(), 0, kCommandTimeout);
  if (rc == 0) rc = StartLocked();
  if (rc == 0) rc = ReadFrameLocked(pixels, capacity, record, timeout_ms);
  // Stopped again even when the read failed. A handle that was running carries on in the new run,
  // its numbering begun again from 0.
  if (!was_running) {
    running_ = false;
    oneshot_asked_ = false;
    const int32_t stopped = kt::set_state(Usb(), 0, kCommandTimeout);
    // The first error is kept. If only this stop fails, its error is returned although pixels
    // already holds the frame.
    if (rc == 0) rc = stopped;
  }
  return rc;
}

int32_t ornis64_camera::GetStreamStats(ornis64_stream_stats *stats) {
  if (stats == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  // Asked at once: a read shorter than the check interval must not leave
  // the camera's drops uncounted.
  CheckCameraDrops(true);
  *stats = camera_->ReaderStats();
  // These go in after the reader's figures, because that assignment overwrites the whole
  // structure.
  stats->frames_delivered = frames_delivered_;
  stats->bytes_delivered = bytes_delivered_;
  stats->camera_drops = camera_drops_;
  stats->frames_discarded = frames_discarded_;
  return 0;
}
