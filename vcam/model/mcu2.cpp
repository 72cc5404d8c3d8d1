/*
 * Keeps the registers in a map and gives access to them by text. command() parses a set command,
 * lets check_set() judge the register and value, and stores the value only if that returns 0. The
 * outcome goes to the status register, where the host can fetch it through reply().
 */
#include "mcu2.h"

#include "reply_text.h"
#include "sensor_catalogue.h"

namespace vcam {
namespace {

// Reads decimal digits from `text` at `pos`; false when there are none or
// the number does not fit 32 bits.
bool read_number(std::string_view text, size_t &pos, uint64_t &value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    // Checking after each digit keeps the product far below 64 bits, so even a very long number
    // cannot wrap round to a small one.
    if (value > 0xFFFFFFFFull) return false;
    ++pos;
  }
  return pos > start;
}

}  // namespace

Mcu2::Mcu2(uint16_t sensor_type, uint32_t packet_length) {
  regs_[mcu2_reg::kVersion] = kFirmwareVersion;
  regs_[mcu2_reg::kMode] = kDefaultMode;
  regs_[mcu2_reg::kState] = mcu2_state::kStopped;
  regs_[mcu2_reg::kIntegrationTime] = kDefaultIntegrationUs;
  regs_[mcu2_reg::kCustom] = 0;
  regs_[mcu2_reg::kPacketLength] = packet_length;
  regs_[mcu2_reg::kSensorType] = sensor_type;
  regs_[mcu2_reg::kStatus] = 0;
}

uint32_t Mcu2::get(int reg) const {
  auto it = regs_.find(reg);
  return it == regs_.end() ? 0 : it->second;
}

// Returns 0 to accept. Registers without a case here are refused even if they exist and can be
// read.
uint32_t Mcu2::check_set(int reg, uint64_t value) const {
  switch (reg) {
    case mcu2_reg::kMode: return value <= mcu2_mode::kNoOutput ? 0 : mcu2_error::kSetValue;
    case mcu2_reg::kState: return value <= mcu2_state::kAcquiring ? 0 : mcu2_error::kSetValue;
    case mcu2_reg::kIntegrationTime: {
      // The limits follow the current content of the sensor type register, so changing it with
      // put() changes what is accepted from then on.
      auto sensor = find_sensor(static_cast<uint16_t>(get(mcu2_reg::kSensorType)));
      if (!sensor) return 0;  // unknown head: MCU2 has no limits to apply
      return value >= sensor->min_integration_us && value <= sensor->max_integration_us
                 ? 0
                 : mcu2_error::kSetValue;
    }
    default: return mcu2_error::kUnknownSetRegister;
  }
}

int Mcu2::command(std::string_view text) {
  // The reference stays valid throughout, since a map does not move its elements.
  uint32_t &status = regs_[mcu2_reg::kStatus];
  if (text.empty() || text[0] != text_tag::kSet) {
    status = mcu2_error::kUnknownCommand;
    return -1;
  }
  size_t pos = 1;
  uint64_t reg = 0;
  uint64_t value = 0;
  // The order matters, as each part moves pos on for the next. In "s3:10000\r" pos goes from 1 to
  // 2, past the colon to 3, then to 8, the last character. Anything behind the terminator makes
  // the command malformed.
  bool well_formed = read_number(text, pos, reg) && pos < text.size() && text[pos++] == ':' &&
                     read_number(text, pos, value) && pos + 1 == text.size() &&
                     text[pos] == text_tag::kSetEnd;
  if (!well_formed) {
    status = mcu2_error::kSetParameter;
    return -1;
  }
  // Checked before the casts to int below, which could turn a large number into a negative
  // register.
  if (reg > 255) {
    status = mcu2_error::kUnknownSetRegister;
    return -1;
  }
  status = check_set(static_cast<int>(reg), value);
  if (status != 0) return -1;
  regs_[static_cast<int>(reg)] = static_cast<uint32_t>(value);
  return static_cast<int>(reg);
}

std::string Mcu2::reply(uint8_t reg) const {
  auto it = regs_.find(reg);
  // Unlike get(), this tells a missing register from one that holds 0.
  if (it == regs_.end()) return reply_text(text_tag::kRefused, reg, mcu2_error::kUnknownGetRegister);
  return reply_text(text_tag::kValue, reg, static_cast<long>(it->second));
}

}  // namespace vcam
