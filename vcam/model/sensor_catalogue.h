// What the camera knows about each sensor head it can carry: name, the
// integration time limits MCU2 enforces, a typical pixel count and the ADC
// start-up values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vcam {

struct SensorInfo {
  uint16_t type;
  std::string_view name;
  uint32_t min_integration_us;
  uint32_t max_integration_us;
  uint16_t pixel_count;
  uint16_t adc_config;
  uint16_t adc_mux;
  uint16_t adc_gain;
  uint16_t adc_offset;
};

constexpr uint16_t kDefaultSensorType = 0x1000;

// nullopt for a type code that no head carries.
std::optional<SensorInfo> find_sensor(uint16_t type);
// Accepts a name ("TCD1304", case-insensitive) or a number ("0x1004", "4100").
std::optional<uint16_t> parse_sensor_type(std::string_view text);

}  // namespace vcam
