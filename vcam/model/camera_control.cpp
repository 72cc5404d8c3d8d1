// MCU1's vendor requests.
#include <algorithm>
#include <cstring>

#include "camera.h"

namespace vcam {
namespace {

// Copies an IN reply into the data stage; the host gets at most wLength bytes.
int reply(std::span<uint8_t> data, std::span<const uint8_t> bytes) {
  // A zero-length request or an empty reply skips memcpy, whose pointers must be valid even for a
  // size of zero; the result is then 0.
  size_t n = std::min(bytes.size(), data.size());
  if (n > 0) std::memcpy(data.data(), bytes.data(), n);
  return static_cast<int>(n);
}

// The text goes out without a terminating NUL, so the returned length alone tells the host where
// it ends.
int reply_text(std::span<uint8_t> data, const std::string &text) {
  return reply(data, {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
}

int reply_byte(std::span<uint8_t> data, uint8_t byte) { return reply(data, {&byte, 1}); }

// Low byte first: the bytes 0x34 0x12 become 0x1234. Indexes 0 to 5 are read without a check here,
// so a caller has to compare the size first, as handle_control does.
std::array<uint16_t, 3> three_words(std::span<const uint8_t> data) {
  return {static_cast<uint16_t>(data[0] | data[1] << 8), static_cast<uint16_t>(data[2] | data[3] << 8),
          static_cast<uint16_t>(data[4] | data[5] << 8)};
}

}  // namespace

// The result is the length of the data stage, whatever the I2C transfer itself came to;
// i2c_.status() is fetched with a request of its own, kI2cStatus. An empty write is passed on, an
// empty read is refused.
int Camera::control_i2c(const Setup &s, std::span<uint8_t> data) {
  uint8_t address7 = s.w_value & kI2cAddressMask;
  if (data.size() > kMaxI2cBytes) return usb_error::kPipe;
  if (s.is_in()) {
    if (data.empty()) return usb_error::kPipe;
    i2c_.read(address7, data);
  } else {
    i2c_.write(address7, data);
  }
  return static_cast<int>(data.size());
}

// An IN request picks its reply by the low byte of wValue, an OUT request carries a text command.
// The lambda tells retime_after whether the command was taken (a result of 0 or more), while the
// host gets the full length back even for a negative result.
int Camera::control_mcu2(const Setup &s, std::span<uint8_t> data) {
  if (s.is_in()) return reply_text(data, mcu2_.reply(s.w_value & kLowByteMask));
  if (data.empty() || data.size() > kMaxMcu2Text) return usb_error::kPipe;
  TimePoint now = Clock::now();
  retime_after(now, [&] {
    return mcu2_.command({reinterpret_cast<const char *>(data.data()), data.size()}) >= 0;
  });
  return static_cast<int>(data.size());
}

// OUT data goes straight to flash_. A command travels in the setup packet of an IN request, whose
// data stage returns the reply text. The entry condition is worked out afresh for each command,
// because the MCU2 state and the pins can change in between.
int Camera::control_flash(const Setup &s, std::span<uint8_t> data) {
  if (!s.is_in()) return flash_.data(data);
  // The loader may not take over MCU2 while it acquires or is write-protected.
  bool may_enter = mcu2_.get(mcu2_reg::kState) == mcu2_state::kStopped &&
                   (power_pins_ & power_pin::kMcu2WriteProtect) == 0;
  const uint8_t sub = s.w_value & kLowByteMask;
  const uint8_t last_byte = s.w_value >> kHighByteShift;
  return reply_text(data, flash_.command(sub, last_byte, s.w_index, may_enter));
}

// Runs with the mutex held, after Device::control has found no forced reply. A case that supports
// one direction breaks out of the switch for the other one and ends in kPipe, just like an unknown
// request.
int Camera::handle_control(const Setup &s, std::span<uint8_t> data) {
  if (s.bm_request_type != request_type::kVendorOut && s.bm_request_type != request_type::kVendorIn)
    return usb_error::kPipe;
  const bool in = s.is_in();
  const int accepted = static_cast<int>(data.size());  // an OUT data stage is taken whole
  TimePoint now = Clock::now();
  // As in the bulk path, sync comes before buffer_ is looked at, which kResetFifo and
  // kEndpointStatus do below.
  sync(now);

  switch (s.b_request) {
    case vendor_request::kI2c:
    case vendor_request::kI2cFlash: return control_i2c(s, data);
    case vendor_request::kI2cStatus:
      if (in) return reply_byte(data, i2c_.status());
      break;
    case vendor_request::kSetI2cClock:
      if (!in) {
        i2c_.set_fast_clock(s.w_value & kPinBit);
        return accepted;
      }
      break;
    case vendor_request::kGetI2cClock:
      if (in) return reply_byte(data, i2c_.fast_clock() ? 1 : 0);
      break;
    case vendor_request::kMcu2Text: return control_mcu2(s, data);
    case vendor_request::kMcu2WriteProtect:
    case vendor_request::kSensorSupply:
    case vendor_request::kDataWriteProtect:
      if (!in) {
        const uint8_t bit = s.b_request == vendor_request::kMcu2WriteProtect ? power_pin::kMcu2WriteProtect
                            : s.b_request == vendor_request::kSensorSupply   ? power_pin::kSensorSupply
                                                                             : power_pin::kDataWriteProtect;
        // Sets or clears the one pin this request stands for and keeps the others, so the three
        // requests can come in any order.
        power_pins_ = (s.w_value & kPinBit) ? (power_pins_ | bit) : (power_pins_ & ~bit);
        return accepted;
      }
      break;
    case vendor_request::kPowerPins:
      if (in) return reply_byte(data, power_pins_);
      break;
    case vendor_request::kAdcRegister:
      if (in) {
        uint16_t value = adc_.read((s.w_value >> kAdcRegisterShift) & kAdcRegisterMask);
        const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
        return reply(data, bytes);
      }
      // The OUT form carries its word in wValue; a data stage is accepted but not read.
      adc_.write_word(s.w_value);
      return accepted;
    case vendor_request::kSaveSettings:
      if (!in) {
        saved_ = current_settings();
        return accepted;
      }
      break;
    case vendor_request::kFactorySettings:
      if (!in) {
        // The saved settings are dropped together with applying the defaults, inside the same
        // retime_after call. The lambda returns true unconditionally, as this change cannot be
        // refused.
        retime_after(now, [&] {
          saved_.reset();
          apply(default_settings());
          return true;
        });
        return accepted;
      }
      break;
    case vendor_request::kSensorRecord:
      if (in) {
        // Without its supply the head's memory does not answer.
        uint8_t status = (power_pins_ & power_pin::kSensorSupply) ? record_.status : 0;
        // A missing supply zeroes the status byte only; the three words after it are sent as
        // stored, low byte first.
        const uint8_t bytes[7] = {status,
                                  static_cast<uint8_t>(record_.marker & 0xFF),
                                  static_cast<uint8_t>(record_.marker >> 8),
                                  static_cast<uint8_t>(record_.sensor_type & 0xFF),
                                  static_cast<uint8_t>(record_.sensor_type >> 8),
                                  static_cast<uint8_t>(record_.pixel_count & 0xFF),
                                  static_cast<uint8_t>(record_.pixel_count >> 8)};
        return reply(data, bytes);
      }
      break;
    case vendor_request::kAdcGains:
    case vendor_request::kAdcOffsets:
      // The size check also protects three_words, which indexes the data unchecked; any other
      // length ends in kPipe.
      if (!in && data.size() == kAdcWordsBytes) {
        if (s.b_request == vendor_request::kAdcGains)
          adc_.set_gains(three_words(data));
        else
          adc_.set_offsets(three_words(data));
        return accepted;
      }
      break;
    case vendor_request::kResetFifo:
      if (!in) {
        // The overflow flag goes with the contents, so kDropped reads clear afterwards.
        // Device::control then signals changed_, which wakes a bulk transfer waiting for data.
        buffer_.clear();
        fifo_overflowed_ = false;
        return accepted;
      }
      break;
    case vendor_request::kEndpointStatus:
      if (in) {
        using namespace endpoint_status;
        // Full means that one more packet of the current length would not fit, not that every byte
        // is used.
        const bool full = !buffer_.has_room(mcu2_.get(mcu2_reg::kPacketLength));
        // The frame count shares the byte with the flags, so it is capped at kMaxFramesCounted
        // before it is shifted into place.
        uint8_t status = static_cast<uint8_t>(
            (buffer_.empty() ? kEmpty : 0) | (full ? kFull : 0) | (fifo_overflowed_ ? kDropped : 0) |
            (std::min(buffer_.frames(), kMaxFramesCounted) << kFramesShift));
        return reply_byte(data, status);
      }
      break;
    case vendor_request::kFlashLoader: return control_flash(s, data);
    default: break;
  }
  return usb_error::kPipe;
}

}  // namespace vcam
