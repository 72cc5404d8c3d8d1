/*
 * Sets up a simulated line camera, makes its frames and gives tests access to its state. The mode,
 * state and integration time in mcu2_ steer production: retime turns them into a running or
 * stopped clock_, and produce_until takes the frames due from that clock, which produce renders
 * into buffer_. Production is lazy, with frames made when a call brings the camera up to the
 * present. Methods such as set_lamp and frames_produced therefore lock mutex_ and call sync first,
 * so that time already past is accounted for under the old settings.
 */
#include "camera.h"

#include <algorithm>
#include <cstdio>

#include "ornis64.h"
#include "sensor_catalogue.h"

namespace vcam {
namespace {

constexpr size_t kMaxFrameBytes = 1 << 20;
// At this rate 2048 pixels take 1024 us to read out; the constructor allows no less than 10 us.
constexpr double kReadoutUsPerPixel = 0.5;  // a 2 MHz pixel clock

DeviceDescriptor camera_descriptor(const CameraConfig &c) {
  DeviceDescriptor d;
  d.vendor_id = c.vendor_id ? c.vendor_id : LS_USB_VENDOR_ID;
  d.product_id = c.product_id ? c.product_id : LS_USB_PRODUCT_ID;
  d.bcd_device = c.bcd_device ? c.bcd_device : 0x0102;
  d.device_class = 0xFF;
  return d;
}

// Id 0 becomes VC000001. value_or replaces just an unset string, so a configured empty one is
// kept.
DeviceStrings camera_strings(int id, const CameraConfig &c) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "VC%06d", id + 1);
  return {c.manufacturer.value_or("ornis64 project"), c.product.value_or("ornis64 virtual line camera"),
          c.serial.value_or(serial)};
}

uint16_t sensor_of(const CameraConfig &c) { return c.sensor_type ? c.sensor_type : kDefaultSensorType; }

uint16_t pixels_of(const CameraConfig &c) {
  if (c.pixel_count) return c.pixel_count;
  auto sensor = find_sensor(sensor_of(c));
  return sensor ? sensor->pixel_count : 2048;
}

}  // namespace

// sensor_type_ and pixel_count_ must stay declared before mcu2_ and readout_us_, whose
// initializers read them: members are initialized in declaration order. saved_ is still empty, so
// power_on applies the default settings.
Camera::Camera(int id, const CameraConfig &config)
    : Device(id, camera_descriptor(config), camera_strings(id, config)),
      sensor_type_(sensor_of(config)),
      pixel_count_(pixels_of(config)),
      mcu2_(sensor_type_, 2u * pixel_count_),
      pixels_(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(id + 1)),
      readout_us_(std::max<uint32_t>(10, static_cast<uint32_t>(pixel_count_ * kReadoutUsPerPixel))) {
  record_.sensor_type = sensor_type_;
  record_.pixel_count = pixel_count_;
  power_on();
}

// ---- settings

Camera::Settings Camera::default_settings() const {
  Settings s{Mcu2::kDefaultMode, Mcu2::kDefaultIntegrationUs, {}};
  auto sensor = find_sensor(sensor_type_);
  if (sensor) {
    s.integration_us = std::clamp(s.integration_us, sensor->min_integration_us, sensor->max_integration_us);
    s.adc = {sensor->adc_config, sensor->adc_mux,    sensor->adc_gain,   sensor->adc_gain,
             sensor->adc_gain,   sensor->adc_offset, sensor->adc_offset, sensor->adc_offset};
  } else {
    s.adc = {0x00C8, 0x00C0, 0, 0, 0, 0, 0, 0};
  }
  return s;
}

// Counterpart of apply: a field added to one has to be added to the other, or it is lost between
// saving and power-up.
Camera::Settings Camera::current_settings() const {
  return {mcu2_.get(mcu2_reg::kMode), mcu2_.get(mcu2_reg::kIntegrationTime), adc_.registers()};
}

void Camera::apply(const Settings &s) {
  mcu2_.put(mcu2_reg::kMode, s.mode);
  mcu2_.put(mcu2_reg::kIntegrationTime, s.integration_us);
  adc_.load(s.adc);
}

// The registers are rebuilt before apply, which would otherwise have its values overwritten. Saved
// settings outlast a power cycle, and so do the test's bus rate, trigger rate, readout time,
// stream test and fault plan, which are not touched here.
void Camera::power_on() {
  mcu2_ = Mcu2(sensor_type_, 2u * pixel_count_);
  apply(saved_.value_or(default_settings()));
  flash_.abort_run();
  clock_.stop();
  buffer_.clear();
  power_pins_ = power_pin::kSensorSupply;
  fifo_overflowed_ = false;
  halted_ = false;
  produced_ = 0;
  dropped_ = 0;
}

void Camera::on_unplug() {
  // What the queued transfers took before this moment stays theirs.
  const TimePoint now = advancing_ ? event_at_ : Clock::now();
  if (!advancing_) sync(now);
  fail_queued(usb_error::kNoDevice, now);
  clock_.stop();
  buffer_.clear();
}

void Camera::on_plug() { power_on(); }

// ---- frame production

FrameClock::Duration Camera::frame_period() const {
  using std::chrono::microseconds;
  using std::chrono::nanoseconds;
  // The slower of exposure and readout sets the pace: 500 us of integration with 1024 us of
  // readout gives a frame each 1024 us.
  uint64_t us = std::max<uint64_t>(mcu2_.get(mcu2_reg::kIntegrationTime), readout_us_);
  nanoseconds period = microseconds(us);
  if (mcu2_.get(mcu2_reg::kMode) == mcu2_mode::kExternalTrigger && trigger_hz_ > 0) {
    // Limits the quotient before the cast, since a tiny rate would give more nanoseconds than
    // int64_t holds. 10 Hz gives 100 ms.
    constexpr double kLongestTriggerNs = 1e15;  // one trigger in 11 days
    period =
        std::max(period, nanoseconds(static_cast<int64_t>(std::min(1e9 / trigger_hz_, kLongestTriggerNs))));
  }
  return period;
}

void Camera::retime(TimePoint now, uint32_t old_mode, uint32_t old_state) {
  uint32_t mode = mcu2_.get(mcu2_reg::kMode);
  const bool one_shot = mode == mcu2_mode::kOneShot;
  bool runs = mcu2_.get(mcu2_reg::kState) == mcu2_state::kAcquiring && mode != mcu2_mode::kNoOutput &&
              !(mode == mcu2_mode::kExternalTrigger && trigger_hz_ <= 0);
  if (!runs) {
    clock_.stop();
  } else if (old_state != mcu2_state::kAcquiring || mode != old_mode || (!clock_.running() && !one_shot)) {
    // Besides a new acquisition or mode, this covers a clock that stood still while acquiring, as
    // when the trigger rate rises from 0. A one-shot whose clock has stopped is not started again
    // that way, which would yield a second frame.
    clock_.start(now, frame_period(), one_shot);
  } else {
    clock_.set_period(now, frame_period());
  }
}

void Camera::produce_until(TimePoint now) {
  uint64_t due = clock_.take_due(now);
  if (due > 0) produce(due);
  // A one-shot acquisition ends by itself: MCU2 returns to state 0.
  if (clock_.one_shot() && !clock_.running() && mcu2_.get(mcu2_reg::kMode) == mcu2_mode::kOneShot)
    mcu2_.put(mcu2_reg::kState, mcu2_state::kStopped);
}

void Camera::produce(uint64_t frames) {
  size_t size = mcu2_.get(mcu2_reg::kPacketLength);
  // Frames of an unusable size count neither as produced nor as dropped.
  if (size == 0 || size > kMaxFrameBytes) return;
  const Exposure exposure{mcu2_.get(mcu2_reg::kIntegrationTime) * 1e-6, adc_.gain(), adc_.offset_volts(),
                          adc_.full_scale_volts()};
  uint64_t kept = 0;
  // When the buffer fills, the older frames stay and the new ones are lost without being rendered.
  // With 10 due and room for 4, produced_ grows by 10 and dropped_ by 6.
  for (; kept < frames && buffer_.has_room(size); ++kept) {
    std::vector<uint8_t> frame = buffer_.spare(size);
    // The test pattern gets the frame's running number, in which dropped frames count too, so a
    // loss shows as a gap.
    if (stream_test_)
      PixelSource::render_test_pattern(frame, produced_ + kept);
    else
      pixels_.render(frame, exposure);
    buffer_.push(std::move(frame));
  }
  if (kept < frames) fifo_overflowed_ = true;
  dropped_ += frames - kept;
  produced_ += frames;
}

void Camera::retime_after(TimePoint now, const std::function<bool()> &change) {
  // Read before change() runs, because it may overwrite both registers and retime compares old
  // with new.
  const uint32_t old_mode = mcu2_.get(mcu2_reg::kMode);
  const uint32_t old_state = mcu2_.get(mcu2_reg::kState);
  if (change()) retime(now, old_mode, old_state);
}

// The order matters: frames due by now are made at the old timing, then the change is applied and
// the clock adjusted from the same instant, and last the waiters are woken to work out their
// deadlines anew.
void Camera::change_timing(const std::function<void()> &change) {
  std::lock_guard lock(mutex_);
  TimePoint now = Clock::now();
  sync(now);
  retime_after(now, [&] {
    change();
    return true;
  });
  notify_changed_locked();
}

// ---- test access

void Camera::set_register(int reg, uint32_t value) {
  change_timing([&] { mcu2_.put(reg, value); });
}

uint32_t Camera::get_register(int reg) {
  std::lock_guard lock(mutex_);
  sync(Clock::now());
  return mcu2_.get(reg);
}

void Camera::set_sensor_record(const SensorRecord &record) {
  std::lock_guard lock(mutex_);
  record_ = record;
}

uint16_t Camera::adc_register(int reg) {
  std::lock_guard lock(mutex_);
  return adc_.read(reg);
}

void Camera::set_adc_register(int reg, uint16_t value) {
  std::lock_guard lock(mutex_);
  adc_.write(reg, value);
}

int Camera::i2c_peek(uint8_t address8, uint8_t offset) {
  std::lock_guard lock(mutex_);
  auto byte = i2c_.peek(address8, offset);
  return byte ? *byte : -1;
}

void Camera::set_readout_us(uint32_t us) {
  change_timing([&] { readout_us_ = us; });
}

void Camera::set_trigger_rate(double hz) {
  change_timing([&] { trigger_hz_ = hz; });
}

void Camera::set_stream_test(bool enabled) {
  std::lock_guard lock(mutex_);
  sync(Clock::now());
  stream_test_ = enabled;
}

void Camera::set_lamp(Lamp lamp) {
  std::lock_guard lock(mutex_);
  sync(Clock::now());
  pixels_.set_lamp(lamp);
}

void Camera::set_dispersion(const Dispersion &dispersion) {
  std::lock_guard lock(mutex_);
  sync(Clock::now());
  pixels_.set_dispersion(dispersion);
}

double Camera::wavelength_nm(double pixel) {
  std::lock_guard lock(mutex_);
  return pixels_.dispersion().wavelength_nm(pixel, pixel_count_);
}

void Camera::set_bus_rate(double bytes_per_second) {
  std::lock_guard lock(mutex_);
  sync(Clock::now());  // what the bus carried so far at the old rate
  // 0 (or less) is unpaced; anything slower than a byte per second is one.
  bus_rate_ = bytes_per_second <= 0 ? 0.0 : std::max(1.0, bytes_per_second);
}

void Camera::set_bulk_fault(BulkFault fault, int after, int count) {
  std::lock_guard lock(mutex_);
  sync(Clock::now());  // transfers that have started by now do not see it
  // A negative after counts as 0, so the fault plan begins at once; count is stored as given.
  bulk_fault_ = {fault, std::max(0, after), count};
}

uint64_t Camera::frames_produced() {
  std::lock_guard lock(mutex_);
  sync(Clock::now());
  return produced_;
}

uint64_t Camera::frames_dropped() {
  std::lock_guard lock(mutex_);
  sync(Clock::now());
  return dropped_;
}

size_t Camera::frames_buffered() {
  std::lock_guard lock(mutex_);
  sync(Clock::now());
  return buffer_.frames();
}

void Camera::set_device_buffer(size_t bytes) {
  std::lock_guard lock(mutex_);
  // Frames already due are kept or dropped by the old capacity.
  sync(Clock::now());
  buffer_.set_capacity_bytes(bytes);
}

void Camera::set_temperature(double celsius) {
  std::lock_guard lock(mutex_);
  i2c_.set_temperature(celsius);
}

std::vector<uint8_t> Camera::programmed_firmware() {
  std::lock_guard lock(mutex_);
  return flash_.programmed();
}

}  // namespace vcam
