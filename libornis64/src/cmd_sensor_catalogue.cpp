/*
 * Holds the constant table of known sensors and decodes the record that says which one is fitted.
 * The type decoded from a record is the code that find_sensor looks up, and the name, mask, time
 * limit and default queries all start from that lookup. Decoding does not consult the table, so a
 * well-formed record may carry a type that the queries then refuse.
 */
#include "cmd_sensor_catalogue.h"

#include <libusb.h>

#include "ornis64.h"
#include "protocol.h"

namespace kt {
namespace {

// In microseconds this is 71 minutes, a little below the largest uint32_t, 4294967295.
constexpr uint32_t kNoUpperLimit = 4260000000u;

// Two families of ADC wiring: the first three sensors and all the others.
constexpr uint16_t kConfigMaskA = 0x00D8, kConfigFixedA = 0x0058;
// Differs from family A only in bit 0x10, which A forces to 1 and B forces to 0.
constexpr uint16_t kConfigMaskB = 0x00C8, kConfigFixedB = 0x0048;
// Mask and fixed bits are the same, so a mux value filtered through them comes out as 0x00C0
// whatever the caller asked for.
constexpr uint16_t kMuxMask = 0x00C0, kMuxFixed = 0x00C0;

// clang-format off
constexpr std::array<SensorInfo, 11> kSensors = {{
    {0x1000, "ILX554B", kConfigMaskA, kConfigFixedA, kMuxMask, kMuxFixed, {216, 192, 31, 370}, 1053, 2100000000u},
    {0x1001, "ILX553B", kConfigMaskA, kConfigFixedA, kMuxMask, kMuxFixed, {216, 192, 18, 0}, 1312, 1020000000u},
    {0x1002, "ILX751B", kConfigMaskA, kConfigFixedA, kMuxMask, kMuxFixed, {216, 192, 0, 0}, 3, 2100000000u},
    {0x1003, "TSL201R", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 33, 100000u},
    {0x1004, "TCD1304", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 10, kNoUpperLimit},
    {0x1005, "TSL1402R", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 140, 100000u},
    {0x1006, "S12443", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 20, kNoUpperLimit},
    {0x1007, "S11108", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 27, kNoUpperLimit},
    {0x1008, "S11639-01", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 27, kNoUpperLimit},
    {0x1009, "S11638", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 27, kNoUpperLimit},
    {0x100A, "S12706", kConfigMaskB, kConfigFixedB, kMuxMask, kMuxFixed, {200, 192, 0, 0}, 27, kNoUpperLimit},
}};
// clang-format on

uint16_t word_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Writes a pair of catalogue values; unknown codes leave both untouched.
template <typename T, typename Pick>
int32_t lookup_pair(uint16_t code, T *first, T *second, Pick pick) {
  // The code is checked before the pointers, so an unknown code with null pointers gives
  // KT_ERROR_SENSOR_TYPE.
  const SensorInfo *sensor = find_sensor(code);
  if (sensor == nullptr) return KT_ERROR_SENSOR_TYPE;
  if (first == nullptr || second == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  pick(*sensor, *first, *second);
  return 0;
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. An unknown code gives null, which callers have to test.
const SensorInfo *find_sensor(uint16_t code) {
  for (const SensorInfo &s : kSensors)
    if (s.code == code) return &s;
  return nullptr;
}

const char *sensor_name(uint16_t code) {
  const SensorInfo *sensor = find_sensor(code);
  // An unknown code gives an empty text and not null, so the result can be printed without a test.
  return sensor != nullptr ? sensor->name : "";
}

int32_t sensor_config_mask(uint16_t code, uint16_t *mask, uint16_t *fixed) {
  return lookup_pair(code, mask, fixed, [](const SensorInfo &s, uint16_t &m, uint16_t &f) {
    m = s.config_mask;
    f = s.config_fixed;
  });
}

int32_t sensor_mux_mask(uint16_t code, uint16_t *mask, uint16_t *fixed) {
  return lookup_pair(code, mask, fixed, [](const SensorInfo &s, uint16_t &m, uint16_t &f) {
    m = s.mux_mask;
    f = s.mux_fixed;
  });
}

int32_t sensor_time_limits(uint16_t code, uint32_t *min_time, uint32_t *max_time) {
  return lookup_pair(code, min_time, max_time, [](const SensorInfo &s, uint32_t &lo, uint32_t &hi) {
    lo = s.min_time_us;
    hi = s.max_time_us;
  });
}

int32_t sensor_defaults(uint16_t code, const std::array<uint16_t *, 8> &values) {
  // Every pointer is checked before the first write, so a null among them leaves the other
  // variables untouched.
  for (uint16_t *p : values)
    if (p == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // Cleared before the lookup, so an unknown code leaves zeros and not old values.
  for (uint16_t *p : values) *p = 0;
  const SensorInfo *sensor = find_sensor(code);
  if (sensor == nullptr) return KT_ERROR_SENSOR_TYPE;
  // For 0x1000 the first four variables become 216, 192, 31 and 370, and the remaining ones stay
  // 0.
  for (size_t i = 0; i < std::size(sensor->defaults); ++i) *values[i] = sensor->defaults[i];
  return 0;
}

int32_t decode_sensor_record(const uint8_t *record, size_t length, uint16_t &type, uint16_t &pixels) {
  // The fixed offsets below are read without further checks, so the length has to be right first.
  if (length != kSensorRecordSize) return KT_ERR_CONTROL_TRANSFER;
  // Type and pixel count are stored before the two checks that follow, so a caller receives them
  // even when the record is then rejected.
  type = word_at(record + kSensorTypeOffset);
  pixels = word_at(record + kSensorPixelsOffset);
  // Tested before the marker: a head that did not answer is reported as not connected, even if the
  // marker is wrong too.
  if (record[kSensorStatusOffset] != kSensorHeadAnswered) return KT_ERROR_SENSOR_NOT_CONNECTED;
  if (word_at(record + kSensorMarkerOffset) != kSensorMemoryMarker) return KT_ERROR_SENSOR_EEP_INVALID;
  return 0;
}

}  // namespace kt
