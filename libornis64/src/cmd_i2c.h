// I2C bridge: reads and writes of up to 64 bytes on the camera's I2C bus,
// each followed by a fetch of the bus status, and the bus clock selection.
#pragma once

#include <cstdint>

namespace kt {

class Transport;

// `request` is kReqI2c (general slaves) or kReqI2cFlash (the I2C flash
// memory, which also takes an empty write).
int32_t i2c_read(const Transport &usb, uint8_t request, uint8_t address, uint8_t *buffer, uint16_t *count,
                 uint8_t *status, uint32_t timeout);
int32_t i2c_write(const Transport &usb, uint8_t request, uint8_t address, const uint8_t *data, uint16_t count,
                  uint8_t *status, uint32_t timeout);
int32_t i2c_status(const Transport &usb, uint8_t *status, uint32_t timeout);
int32_t i2c_set_clock(const Transport &usb, uint8_t selection, uint32_t timeout);
int32_t i2c_get_clock(const Transport &usb, uint8_t *selection, uint32_t timeout);
// Name of a bus status byte; a constant text.
const char *i2c_status_name(uint8_t status);

}  // namespace kt
