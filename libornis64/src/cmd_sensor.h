// Sensor catalogue: what the library knows about each supported line sensor,
// and the sensor record that the sensor head reports.
#pragma once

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
  uint16_t defaults[4];   // configuration, mux, gain, offset
  uint32_t min_time_us;
  uint32_t max_time_us;
};

// The catalogue entry of a sensor type code, or nullptr for an unknown code.
const SensorInfo *find_sensor(uint16_t code);

constexpr size_t kSensorRecordSize = 7;
constexpr uint8_t kSensorHeadAnswered = 8;
constexpr uint16_t kSensorMemoryMarker = 0xA5A5;

// Decodes a received sensor record. The type and pixel count are stored
// before the checks, so they hold the received words even when a check fails.
// Returns 0, KT_ERR_CONTROL_TRANSFER when `length` is not a whole record,
// KT_ERROR_SENSOR_NOT_CONNECTED or KT_ERROR_SENSOR_EEP_INVALID.
int32_t decode_sensor_record(const uint8_t *record, size_t length, uint16_t &type,
                             uint16_t &pixels);

// Reads the sensor record from the device (request 0x44). The type is set to
// 0 first; the pixel count is touched only when a whole record arrived.
int32_t read_sensor_record(uint16_t &type, uint16_t &pixels, uint32_t timeout);

}  // namespace kt
