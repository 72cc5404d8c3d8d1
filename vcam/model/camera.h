// The simulated line camera: MCU1's vendor requests, MCU2's registers and
// boot loader, the sensor head record, the ADC, the I2C bus, the settings
// store and the pixel stream on bulk endpoint 0x86.
//
// Front ends reach it through Device (control, bulk). Asynchronous transfers
// are queued on the endpoint instead (queue_bulk, collect): the camera
// carries them out in its own time, from its clock, and a front end only
// collects the ones that have ended. A front end that cannot block and keeps
// its own queue uses the non-blocking bulk form:
//   begin_bulk()       once per transfer: the injected fault to apply, if any
//   bulk_step()        moves the packets ready now into the space left
//   next_data_time()   when more data may be ready; wait_until() sleeps until
//                      then or until something changes (unplug, a command).
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "adc.h"
#include "device.h"
#include "flash_loader.h"
#include "frame_buffer.h"
#include "frame_clock.h"
#include "i2c_bus.h"
#include "mcu2.h"
#include "lamp.h"
#include "pixel_source.h"

namespace vcam {

struct CameraConfig {
  std::optional<std::string> manufacturer;  // nullopt: default; "": no string
  std::optional<std::string> product;
  std::optional<std::string> serial;  // nullopt: generated from the id
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t sensor_type = 0;  // 0: the default sensor
  uint16_t pixel_count = 0;  // 0: the sensor's own
  uint16_t bcd_device = 0;   // 0: 0x0102
};

// Injected bulk faults (the values of vcam.h's enum vcam_bulk_fault).
enum class BulkFault { kNone = 0, kTimeout, kShort, kOverflow, kStall, kNoDevice, kIo };

struct SensorRecord {
  uint8_t status = kSensorRecordValid;
  uint16_t marker = kSensorRecordMarker;
  uint16_t sensor_type = 0;
  uint16_t pixel_count = 0;
};

class Camera : public Device {
 public:
  static constexpr double kDefaultBusRate = 40e6;

  Camera(int id, const CameraConfig &config);

  int bulk(uint64_t session, uint8_t endpoint, std::span<uint8_t> buffer, unsigned timeout_ms,
           int &transferred, const std::atomic<bool> *cancel = nullptr) override;
  // A stalled bulk endpoint stays halted until this clears it (or a power
  // cycle); until then every bulk transfer on it fails with kPipe.
  int clear_halt(uint64_t session, uint8_t endpoint) override;

  // ---- non-blocking bulk
  struct BulkStep {
    int error = 0;          // 0 or a usb_error (kNoDevice, kOverflow)
    size_t bytes = 0;       // bytes placed at the start of `space`
    bool complete = false;  // the transfer has ended
    TimePoint done_at{};    // when the bus has carried these bytes (pacing)
  };
  BulkFault begin_bulk();
  BulkStep bulk_step(uint64_t session, std::span<uint8_t> space, TimePoint now);
  void end_bulk(int result);  // counts a successful transfer for the fault plan
  TimePoint next_data_time();
  void wait_until(TimePoint deadline);

  // ---- transfers queued on endpoint 0x86
  // Each starts when the bus is free after its submission and ends when its
  // last packet has crossed the bus, both in the camera's time: a frame finds
  // room when a transfer was queued for it by the time it was made, however
  // late a host thread looks. Its timeout counts from its start.
  struct Ended {
    void *token = nullptr;
    int result = 0;  // 0 or a usb_error; kInterrupted when cancelled
    int transferred = 0;
  };
  // 0, or kNoDevice when the session is over. `buffer` is written until the
  // transfer has been collected.
  int queue_bulk(uint64_t session, const void *owner, void *token, std::span<uint8_t> buffer,
                 unsigned timeout_ms);
  // Ends a queued transfer now with what came so far (its bytes that are
  // still on the bus included); nothing when it has ended already.
  void cancel_queued(void *token);
  // Appends the transfers of `owner` that have ended by `now` to `out`, in
  // the order they ended. `remaining` receives how many of owner's are still
  // queued or on the bus; the result is when more may end (TimePoint::max()
  // when only a change can bring that).
  TimePoint collect(const void *owner, TimePoint now, std::vector<Ended> &out, size_t &remaining);
  // Ends every transfer of `owner` at once as cancelled (a handle closes).
  void cancel_all_queued(const void *owner, std::vector<Ended> &out);

  // ---- test access
  void set_register(int reg, uint32_t value);
  uint32_t get_register(int reg);
  void set_sensor_record(const SensorRecord &record);
  uint16_t adc_register(int reg);
  void set_adc_register(int reg, uint16_t value);
  int i2c_peek(uint8_t address8, uint8_t offset);
  void set_readout_us(uint32_t us);
  void set_trigger_rate(double hz);
  void set_stream_test(bool enabled);
  void set_bus_rate(double bytes_per_second);
  void set_bulk_fault(BulkFault fault, int after, int count);
  uint64_t frames_produced();
  uint64_t frames_dropped();
  size_t frames_buffered();
  // Size of the device-side frame buffer in bytes; 0: four frames.
  void set_device_buffer(size_t bytes);
  void set_temperature(double celsius);
  // The light the sensor sees, from the next frame on, and the wavelength
  // that falls on a pixel.
  void set_lamp(Lamp lamp);
  void set_dispersion(const Dispersion &dispersion);
  double wavelength_nm(double pixel);
  std::vector<uint8_t> programmed_firmware();

 protected:
  int handle_control(const Setup &setup, std::span<uint8_t> data) override;
  void on_unplug() override;
  void on_plug() override;

 private:
  struct Settings {
    uint32_t mode;
    uint32_t integration_us;
    std::array<uint16_t, Adc::kRegisters> adc;
  };

  // All private members run with the mutex held.
  Settings default_settings() const;
  void apply(const Settings &s);
  Settings current_settings() const;
  void power_on();
  FrameClock::Duration frame_period() const;
  // Brings the camera up to `now`: the queued transfers and the frames made
  // meanwhile, event by event.
  void sync(TimePoint now);
  // Frame production alone up to `now`.
  void produce_until(TimePoint now);
  void produce(uint64_t frames);
  // Restarts, retimes or stops the frame clock after a register change.
  void retime(TimePoint now, uint32_t old_mode, uint32_t old_state);
  // Runs `change` and, when it says it changed something, restarts,
  // retimes or stops the frame clock as mode and state now require.
  void retime_after(TimePoint now, const std::function<bool()> &change);
  // A test's change to the frame timing: production is brought up to now
  // first, and waiting transfers learn of the change.
  void change_timing(const std::function<void()> &change);
  BulkStep step_locked(std::span<uint8_t> space, TimePoint now);
  BulkFault begin_bulk_locked();
  int faulted_bulk(std::unique_lock<std::mutex> &lock, uint64_t session, BulkFault fault,
                   std::span<uint8_t> buffer, unsigned timeout_ms, int &transferred,
                   const std::atomic<bool> *cancel);
  TimePoint pace(size_t bytes, TimePoint now);

  struct Queued {
    const void *owner = nullptr;
    void *token = nullptr;
    std::span<uint8_t> buffer;
    unsigned timeout_ms = 0;
    TimePoint submitted{};
    bool started = false;
    bool hanging = false;  // an injected timeout: no data until the deadline
    TimePoint deadline = TimePoint::max();
    TimePoint landed_at{};  // when the bytes moved so far have crossed the bus
    size_t moved = 0;
  };
  struct EndedAt {
    const void *owner;
    Ended ended;
    TimePoint at;  // before this the last bytes are still on the bus
  };
  // One step of the transfer at the front of the queue; false when nothing
  // more happens by `now`.
  bool advance_front(TimePoint now);
  // Starts the front transfer at `start`: an injected fault or a halted
  // endpoint ends it at once.
  void start_front(TimePoint start);
  void end_front(int result, TimePoint at);
  // When the front transfer next moves data or times out.
  TimePoint front_step_time() const;
  // When a look may find the front transfer ended: no earlier than the
  // packets it takes next have crossed the bus.
  TimePoint front_wake_time() const;
  // The bus carries `bytes` from `from` on; when they have crossed it.
  TimePoint carry(size_t bytes, TimePoint from);
  void fail_queued(int result, TimePoint at);

  int control_i2c(const Setup &setup, std::span<uint8_t> data);
  int control_mcu2(const Setup &setup, std::span<uint8_t> data);
  int control_flash(const Setup &setup, std::span<uint8_t> data);

  const uint16_t sensor_type_;
  const uint16_t pixel_count_;
  Mcu2 mcu2_;
  Adc adc_;
  I2cBus i2c_;
  FlashLoader flash_;
  PixelSource pixels_;
  FrameClock clock_;
  FrameBuffer buffer_;
  SensorRecord record_;
  std::optional<Settings> saved_;
  uint8_t power_pins_ = power_pin::kSensorSupply;  // power_pin bits
  uint32_t readout_us_;
  double trigger_hz_ = 10.0;
  bool stream_test_ = false;
  bool fifo_overflowed_ = false;
  bool halted_ = false;  // endpoint 0x86 stalled and not yet cleared
  uint64_t produced_ = 0;
  uint64_t dropped_ = 0;
  double bus_rate_ = kDefaultBusRate;
  TimePoint bus_free_at_{};            // when the bus has carried what it was given
  Clock::duration pacing_lateness_{};  // how late the last pacing sleep woke
  struct FaultPlan {
    BulkFault fault = BulkFault::kNone;
    int after = 0;
    int count = 0;
  } bulk_fault_;
  std::deque<Queued> queue_;
  std::deque<EndedAt> ended_;  // not yet collected
  bool advancing_ = false;     // inside sync()
  TimePoint event_at_{};       // inside sync(): the time of the step taken
  TimePoint front_free_at_{};  // when the last front transfer ended
};

}  // namespace vcam
