// Sensor catalogue: what the library knows about each supported line sensor,
// and the decoding of the sensor record that the sensor head reports. Pure
// look-ups, usable without a device (and by the fuzz targets alone).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kt {

struct SensorInfo {
  uint16_t code;
  const char *name;
  uint16_t config_mask;   // ADC configuration bits the caller may change
  uint16_t config_fixed;  // ADC configuration bits always set
  uint16_t mux_mask;
  uint16_t mux_fixed;
  uint16_t defaults[4];  // configuration, mux, gain, offset
  uint32_t min_time_us;
  uint32_t max_time_us;
};

// The catalogue entry of a sensor type code, or nullptr for an unknown code.
const SensorInfo *find_sensor(uint16_t code);

// The look-ups behind the catalogue exports. Unknown codes give
// KT_ERROR_SENSOR_TYPE with the out-values untouched; null out-pointers
// LIBUSB_ERROR_INVALID_PARAM.
const char *sensor_name(uint16_t code);  // "" for an unknown code
int32_t sensor_config_mask(uint16_t code, uint16_t *mask, uint16_t *fixed);
int32_t sensor_mux_mask(uint16_t code, uint16_t *mask, uint16_t *fixed);
int32_t sensor_time_limits(uint16_t code, uint32_t *min_time, uint32_t *max_time);
// All eight values are set to 0 first; a known code then fills the first four.
int32_t sensor_defaults(uint16_t code, const std::array<uint16_t *, 8> &values);

// Decodes a received sensor record. The type and pixel count are stored
// before the checks, so they hold the received words even when a check fails.
// Returns 0, KT_ERR_CONTROL_TRANSFER when `length` is not a whole record,
// KT_ERROR_SENSOR_NOT_CONNECTED or KT_ERROR_SENSOR_EEP_INVALID.
int32_t decode_sensor_record(const uint8_t *record, size_t length, uint16_t &type, uint16_t &pixels);

}  // namespace kt
