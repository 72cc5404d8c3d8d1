// The camera's I2C bus as MCU1 (the master) sees it: a 256-byte EEPROM at
// address byte 0xA0 and a temperature sensor at 0x90. Each exchange leaves a
// status byte that request 0x11 fetches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "wire_protocol.h"

namespace vcam {

// 24C02-style EEPROM: the first byte of a write sets the word address, the
// following bytes are written within the 8-byte page of that address
// (wrapping inside the page); reads continue from the address and wrap at 256.
class Eeprom {
 public:
  static constexpr uint8_t kAddress7 = 0x50;
  static constexpr int kPageSize = 8;

  Eeprom();
  void write(std::span<const uint8_t> bytes);
  void read(std::span<uint8_t> out);
  uint8_t peek(uint8_t offset) const { return memory_[offset]; }

 private:
  std::array<uint8_t, 256> memory_{};
  uint8_t pointer_ = 0;
};

// LM75-style sensor: pointer byte 0 temperature (2 bytes, 1/256 degree
// steps, 0.5 degree resolution), 1 configuration, 2 hysteresis, 3 limit.
class TemperatureSensor {
 public:
  static constexpr uint8_t kAddress7 = 0x48;

  void write(std::span<const uint8_t> bytes);
  void read(std::span<uint8_t> out, double celsius);
  uint8_t peek(uint8_t offset, double celsius) const;

 private:
  uint16_t register_value(int reg, double celsius) const;
  uint8_t pointer_ = 0;
  uint8_t config_ = 0;
  uint16_t hysteresis_ = 75 << 8;
  uint16_t limit_ = 80 << 8;
};

class I2cBus {
 public:
  // Returns the bus status of the exchange (also kept for status()).
  uint8_t write(uint8_t address7, std::span<const uint8_t> bytes);
  // Absent devices leave 0xFF in `out` (the pulled-up bus).
  uint8_t read(uint8_t address7, std::span<uint8_t> out);
  uint8_t status() const { return status_; }

  bool fast_clock() const { return fast_clock_; }
  void set_fast_clock(bool fast) { fast_clock_ = fast; }
  void set_temperature(double celsius) { celsius_ = celsius; }

  // Raw byte of a device by 8-bit address byte; nullopt when nothing answers.
  std::optional<uint8_t> peek(uint8_t address8, uint8_t offset) const;

 private:
  Eeprom eeprom_;
  TemperatureSensor thermometer_;
  uint8_t status_ = i2c_status::kIdle;
  bool fast_clock_ = false;
  double celsius_ = 31.5;
};

}  // namespace vcam
