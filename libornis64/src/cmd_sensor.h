// Reading the fitted sensor from the camera: the sensor record of request
// 0x44 (its decoding and the catalogue are in cmd_sensor_catalogue.h).
#pragma once

#include <cstdint>

#include "cmd_sensor_catalogue.h"

namespace kt {

class Transport;

// Reads the sensor record. The type is set to 0 first; the pixel count is
// touched only when a whole record arrived.
int32_t read_sensor_record(const Transport &usb, uint16_t &type, uint16_t &pixels, uint32_t timeout);

// ls_getsensortype: as read_sensor_record, refusing null out-pointers.
int32_t get_sensor_type(const Transport &usb, uint16_t *type, uint16_t *pixels, uint32_t timeout);

}  // namespace kt
