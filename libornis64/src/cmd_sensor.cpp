#include "cmd_sensor.h"

#include <array>

#include "ornis64.h"
#include "kt_transport.h"

namespace kt {
namespace {

constexpr uint32_t kNoUpperLimit = 4260000000u;

// Two families of ADC wiring: the first three sensors and all the others.
constexpr uint16_t kConfigMaskA = 0x00D8, kConfigFixedA = 0x0058;
constexpr uint16_t kConfigMaskB = 0x00C8, kConfigFixedB = 0x0048;
constexpr uint16_t kMuxMask = 0x00C0, kMuxFixed = 0x00C0;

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

uint16_t word_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

const SensorInfo *find_sensor(uint16_t code) {
  for (const SensorInfo &s : kSensors)
    if (s.code == code) return &s;
  return nullptr;
}

int32_t decode_sensor_record(const uint8_t *record, size_t length, uint16_t &type,
                             uint16_t &pixels) {
  if (length != kSensorRecordSize) return KT_ERR_CONTROL_TRANSFER;
  type = word_at(record + 3);
  pixels = word_at(record + 5);
  if (record[0] != kSensorHeadAnswered) return KT_ERROR_SENSOR_NOT_CONNECTED;
  if (word_at(record + 1) != kSensorMemoryMarker) return KT_ERROR_SENSOR_EEP_INVALID;
  return 0;
}

int32_t read_sensor_record(uint16_t &type, uint16_t &pixels, uint32_t timeout) {
  type = 0;
  uint8_t record[kSensorRecordSize] = {};
  const int32_t received = vendor_in(0x44, 0, 0, record, kSensorRecordSize, timeout);
  if (const int32_t rc = rule_b(received, kSensorRecordSize); rc != 0) return rc;
  return decode_sensor_record(record, kSensorRecordSize, type, pixels);
}

}  // namespace kt
