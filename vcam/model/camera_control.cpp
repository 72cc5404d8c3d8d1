// MCU1's vendor requests.
#include <algorithm>
#include <cstring>

#include "camera.h"

namespace vcam {
namespace {

constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr size_t kMaxI2cBytes = 64;
constexpr size_t kMaxText = 64;

// Copies an IN reply into the data stage; the host gets at most wLength bytes.
int reply(std::span<uint8_t> data, std::span<const uint8_t> bytes) {
  size_t n = std::min(bytes.size(), data.size());
  if (n > 0) std::memcpy(data.data(), bytes.data(), n);
  return static_cast<int>(n);
}

int reply_text(std::span<uint8_t> data, const std::string &text) {
  return reply(data, {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
}

int reply_byte(std::span<uint8_t> data, uint8_t byte) { return reply(data, {&byte, 1}); }

std::array<uint16_t, 3> three_words(std::span<const uint8_t> data) {
  return {static_cast<uint16_t>(data[0] | data[1] << 8), static_cast<uint16_t>(data[2] | data[3] << 8),
          static_cast<uint16_t>(data[4] | data[5] << 8)};
}

}  // namespace

int Camera::control_i2c(const Setup &s, std::span<uint8_t> data) {
  uint8_t address7 = s.w_value & 0x7F;
  if (data.size() > kMaxI2cBytes) return usb_error::kPipe;
  if (s.is_in()) {
    if (data.empty()) return usb_error::kPipe;
    i2c_.read(address7, data);
  } else {
    i2c_.write(address7, data);
  }
  return static_cast<int>(data.size());
}

int Camera::control_mcu2(const Setup &s, std::span<uint8_t> data) {
  if (s.is_in()) return reply_text(data, mcu2_.reply(s.w_value & 0xFF));
  if (data.empty() || data.size() > kMaxText) return usb_error::kPipe;
  TimePoint now = Clock::now();
  uint32_t old_mode = mcu2_.get(mcu2_reg::kMode);
  uint32_t old_state = mcu2_.get(mcu2_reg::kState);
  int reg = mcu2_.command({reinterpret_cast<const char *>(data.data()), data.size()});
  if (reg >= 0) retime(now, old_mode, old_state);
  return static_cast<int>(data.size());
}

int Camera::control_flash(const Setup &s, std::span<uint8_t> data) {
  if (!s.is_in()) return flash_.data(data);
  // The loader may not take over MCU2 while it acquires or is write-protected.
  bool may_enter = mcu2_.get(mcu2_reg::kState) == 0 && (power_pins_ & 0x02) == 0;
  return reply_text(data, flash_.command(s.w_value & 0xFF, s.w_value >> 8, s.w_index, may_enter));
}

int Camera::handle_control(const Setup &s, std::span<uint8_t> data) {
  if (s.bm_request_type != kVendorOut && s.bm_request_type != kVendorIn) return usb_error::kPipe;
  const bool in = s.is_in();
  const int accepted = static_cast<int>(data.size());  // an OUT data stage is taken whole
  TimePoint now = Clock::now();
  sync(now);

  switch (s.b_request) {
    case 0x10:
    case 0xF0:
      return control_i2c(s, data);
    case 0x11:
      if (in) return reply_byte(data, i2c_.status());
      break;
    case 0x12:
      if (!in) {
        i2c_.set_fast_clock(s.w_value & 1);
        return accepted;
      }
      break;
    case 0x13:
      if (in) return reply_byte(data, i2c_.fast_clock() ? 1 : 0);
      break;
    case 0x20:
      return control_mcu2(s, data);
    case 0x30:  // MCU2 write protect
    case 0x31:  // sensor supply
    case 0x32:  // data memory write protect
      if (!in) {
        static constexpr uint8_t kBit[] = {0x02, 0x01, 0x04};
        uint8_t bit = kBit[s.b_request - 0x30];
        power_pins_ = (s.w_value & 1) ? (power_pins_ | bit) : (power_pins_ & ~bit);
        return accepted;
      }
      break;
    case 0x33:
      if (in) return reply_byte(data, power_pins_);
      break;
    case 0x40:
      if (in) {
        uint16_t value = adc_.read((s.w_value >> 12) & 7);
        const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
        return reply(data, bytes);
      }
      adc_.write_word(s.w_value);
      return accepted;
    case 0x41:
      if (!in) {
        saved_ = current_settings();
        return accepted;
      }
      break;
    case 0x42:
      if (!in) {
        uint32_t old_mode = mcu2_.get(mcu2_reg::kMode);
        saved_.reset();
        apply(default_settings());
        retime(now, old_mode, mcu2_.get(mcu2_reg::kState));
        return accepted;
      }
      break;
    case 0x44:
      if (in) {
        // Without its supply the head's memory does not answer.
        uint8_t status = (power_pins_ & 0x01) ? record_.status : 0;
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
    case 0x45:
    case 0x46:
      if (!in && data.size() == 6) {
        if (s.b_request == 0x45)
          adc_.set_gains(three_words(data));
        else
          adc_.set_offsets(three_words(data));
        return accepted;
      }
      break;
    case 0x50:
      if (!in) {
        buffer_.clear();
        fifo_overflowed_ = false;
        return accepted;
      }
      break;
    case 0x51:
      if (in) {
        // bit 0 FIFO empty, bit 1 FIFO full, bit 2 frames were dropped since
        // the last FIFO reset, bits 4-7 frames held (at most 15).
        uint8_t status = static_cast<uint8_t>((buffer_.empty() ? 0x01 : 0) | (buffer_.has_room(mcu2_.get(mcu2_reg::kPacketLength)) ? 0 : 0x02) |
                                              (fifo_overflowed_ ? 0x04 : 0) |
                                              (std::min<size_t>(buffer_.frames(), 15) << 4));
        return reply_byte(data, status);
      }
      break;
    case 0xF1:
      return control_flash(s, data);
    default:
      break;
  }
  return usb_error::kPipe;
}

}  // namespace vcam
