// Exports of the sensor catalogue family.
#include <libusb.h>

#include "ornis64.h"
#include "cmd_sensor.h"

namespace {

// Writes a pair of catalogue values; unknown codes leave both untouched.
template <typename T, typename Pick>
int32_t lookup_pair(uint16_t code, T *first, T *second, Pick pick) {
  const kt::SensorInfo *sensor = kt::find_sensor(code);
  // The code is checked before the pointers, so an unknown code with a null pointer gives
  // KT_ERROR_SENSOR_TYPE.
  if (sensor == nullptr) return KT_ERROR_SENSOR_TYPE;
  if (first == nullptr || second == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // Pick gets references, which is why both pointers must have been checked by now.
  pick(*sensor, *first, *second);
  return 0;
}

}  // namespace

extern "C" {

int32_t ls_getsensortype(uint16_t *sensortype, uint16_t *pixelcount, uint32_t timeout) {
  // The record reader takes references, so null has to be refused before the pointers are
  // dereferenced.
  if (sensortype == nullptr || pixelcount == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return kt::read_sensor_record(*sensortype, *pixelcount, timeout);
}

const char *ls_getsensorname(uint16_t sensortype) {
  const kt::SensorInfo *sensor = kt::find_sensor(sensortype);
  // An unknown code gives an empty string, never null, so callers can print the result directly.
  return sensor != nullptr ? sensor->name : "";
}

int32_t ls_getsensorconfigmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits) {
  return lookup_pair(sensortype, mask, fixedbits, [](const kt::SensorInfo &s, uint16_t &m, uint16_t &f) {
    m = s.config_mask;
    f = s.config_fixed;
  });
}

int32_t ls_getsensormuxmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits) {
  return lookup_pair(sensortype, mask, fixedbits, [](const kt::SensorInfo &s, uint16_t &m, uint16_t &f) {
    m = s.mux_mask;
    f = s.mux_fixed;
  });
}

int32_t ls_getminmaxtime(uint16_t sensortype, uint32_t *mintime, uint32_t *maxtime) {
  return lookup_pair(sensortype, mintime, maxtime, [](const kt::SensorInfo &s, uint32_t &lo, uint32_t &hi) {
    lo = s.min_time_us;
    hi = s.max_time_us;
  });
}

int32_t ls_getsensordefaultparameter(uint16_t sensortype, uint16_t *config, uint16_t *mux, uint16_t *gain,
                                     uint16_t *offset, uint16_t *value5, uint16_t *value6, uint16_t *value7,
                                     uint16_t *value8) {
  uint16_t *const out[8] = {config, mux, gain, offset, value5, value6, value7, value8};
  // All eight pointers are checked before the first write: with only value8 null, the other seven
  // targets keep their old contents. Here the pointers come before the code, unlike in
  // lookup_pair.
  for (uint16_t *p : out)
    if (p == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // Clearing before the look-up means an unknown code leaves zeros behind.
  for (uint16_t *p : out) *p = 0;
  const kt::SensorInfo *sensor = kt::find_sensor(sensortype);
  if (sensor == nullptr) return KT_ERROR_SENSOR_TYPE;
  // Slots 0 to 3 match the order of defaults; slots 4 to 7 stay 0.
  for (int i = 0; i < 4; ++i) *out[i] = sensor->defaults[i];
  return 0;
}

}  // extern "C"
