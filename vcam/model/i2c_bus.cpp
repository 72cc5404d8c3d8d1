/*
 * Routes an exchange by its 7-bit address to the EEPROM or the temperature sensor and records
 * whether a device answered. Both devices keep a pointer between exchanges: a write sets it and a
 * read starts from it, so reading a chosen place takes a write first. peek() changes neither the
 * pointers nor the status.
 */
#include "i2c_bus.h"

#include <cmath>
#include <cstring>

namespace vcam {

Eeprom::Eeprom() {
  memory_.fill(0xFF);  // an erased part
  static constexpr char kBanner[] = "ORNIS64 VCAM";
  // The terminating NUL is left out, so byte 12 still reads 0xFF.
  std::memcpy(memory_.data(), kBanner, sizeof kBanner - 1);
}

void Eeprom::write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;  // an address probe
  pointer_ = bytes[0];
  // Three data bytes written to address 0x16 land in 0x16, 0x17 and 0x10, and the pointer ends at
  // 0x11.
  const int page_start = pointer_ & ~(kPageSize - 1);
  int in_page = pointer_ & (kPageSize - 1);
  for (size_t i = 1; i < bytes.size(); ++i) {
    memory_[static_cast<size_t>(page_start + in_page)] = bytes[i];
    in_page = (in_page + 1) % kPageSize;
  }
  // After a page write the part's address counter stands behind the last byte.
  if (bytes.size() > 1) pointer_ = static_cast<uint8_t>(page_start + in_page);
}

void Eeprom::read(std::span<uint8_t> out) {
  // The 8-bit pointer wraps from 255 to 0 by itself, which keeps the index inside the array.
  for (auto &b : out) b = memory_[pointer_++];
}

uint16_t TemperatureSensor::register_value(int reg, double celsius) const {
  switch (reg & 3) {
    case 0: {
      long half_degrees = std::lround(celsius * 2.0);
      // The half degrees sit in the top nine bits: 31.5 gives 63 * 128 = 0x1F80, and -0.5 gives
      // 0xFF80.
      return static_cast<uint16_t>(static_cast<int16_t>(half_degrees * 128));
    }
    // Kept in the high byte because reads send that first, so a one-byte read gets the
    // configuration.
    case 1: return static_cast<uint16_t>(config_ << 8);
    case 2: return hysteresis_;
    default: return limit_;
  }
}

void TemperatureSensor::write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  pointer_ = bytes[0] & 3;
  if (bytes.size() == 1) return;
  if (pointer_ == 1) {
    config_ = bytes[1];
  } else if (pointer_ >= 2 && bytes.size() >= 3) {
    // Only the half-degree bit of the low byte is kept. A write with a single data byte moves the
    // pointer but leaves the value alone.
    uint16_t value = static_cast<uint16_t>((bytes[1] << 8) | (bytes[2] & 0x80));
    (pointer_ == 2 ? hysteresis_ : limit_) = value;
  }
}

void TemperatureSensor::read(std::span<uint8_t> out, double celsius) {
  uint16_t value = register_value(pointer_, celsius);
  // The pointer does not advance, so a longer read repeats the same two bytes.
  for (size_t i = 0; i < out.size(); ++i) out[i] = (i % 2 == 0) ? value >> 8 : value & 0xFF;
}

uint8_t TemperatureSensor::peek(uint8_t offset, double celsius) const {
  // Offsets 0 and 1 are the temperature, 2 and 3 the configuration, and so on; from offset 8 the
  // registers repeat.
  uint16_t value = register_value(offset / 2, celsius);
  return (offset % 2 == 0) ? value >> 8 : value & 0xFF;
}

uint8_t I2cBus::write(uint8_t address7, std::span<const uint8_t> bytes) {
  if (address7 == Eeprom::kAddress7) {
    eeprom_.write(bytes);
    status_ = i2c_status::kOk;
  } else if (address7 == TemperatureSensor::kAddress7) {
    thermometer_.write(bytes);
    status_ = i2c_status::kOk;
  } else {
    status_ = i2c_status::kNack;
  }
  return status_;
}

uint8_t I2cBus::read(uint8_t address7, std::span<uint8_t> out) {
  if (address7 == Eeprom::kAddress7) {
    eeprom_.read(out);
    status_ = i2c_status::kOk;
  } else if (address7 == TemperatureSensor::kAddress7) {
    thermometer_.read(out, celsius_);
    status_ = i2c_status::kOk;
  } else {
    for (auto &b : out) b = 0xFF;
    status_ = i2c_status::kNack;
  }
  return status_;
}

std::optional<uint8_t> I2cBus::peek(uint8_t address8, uint8_t offset) const {
  // The lowest bit is the read/write flag, so 0xA0 and 0xA1 name the same device.
  uint8_t address7 = address8 >> 1;
  if (address7 == Eeprom::kAddress7) return eeprom_.peek(offset);
  if (address7 == TemperatureSensor::kAddress7) return thermometer_.peek(offset, celsius_);
  return std::nullopt;
}

}  // namespace vcam
