// I2C bridge: reads and writes of up to 64 bytes on the camera's I2C bus,
// each followed by a fetch of the bus status, and the bus clock selection.
#pragma once

#include <cstdint>

namespace kt {

enum I2cRequest : uint8_t {
  kReqI2c = 0x10,       // general slaves
  kReqI2cFlash = 0xF0,  // the I2C flash memory
};

constexpr uint16_t kI2cMaxTransfer = 64;
constexpr uint8_t kI2cOk = 8;

int32_t i2c_read(uint8_t request, uint8_t address, uint8_t *buffer, uint16_t *count,
                 uint8_t *status, uint32_t timeout);
int32_t i2c_write(uint8_t request, uint8_t address, const uint8_t *data, uint16_t count,
                  uint8_t *status, uint32_t timeout);
int32_t i2c_status(uint8_t *status, uint32_t timeout);
int32_t i2c_set_clock(uint8_t selection, uint32_t timeout);
int32_t i2c_get_clock(uint8_t *selection, uint32_t timeout);
// Name of a bus status byte; a constant text.
const char *i2c_status_name(uint8_t status);

}  // namespace kt
