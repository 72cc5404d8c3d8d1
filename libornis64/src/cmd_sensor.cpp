/*
 * Fetches the sensor record in one vendor request and passes it on for decoding only if it arrived
 * whole.
 */
#include "cmd_sensor.h"

#include <libusb.h>

#include "kt_transport.h"

namespace kt {

int32_t read_sensor_record(const Transport &usb, uint16_t &type, uint16_t &pixels, uint32_t timeout) {
  type = 0;
  uint8_t record[kSensorRecordSize] = {};
  const int32_t received = usb.vendor_in(kReqSensorRecord, 0, 0, record, kSensorRecordSize, timeout);
  if (const int32_t rc = rule_b(received, kSensorRecordSize); rc != 0) return rc;
  // Decoding can fill in both values and still return an error, so the code must be checked before
  // they are relied on.
  return decode_sensor_record(record, kSensorRecordSize, type, pixels);
}

int32_t get_sensor_type(const Transport &usb, uint16_t *type, uint16_t *pixels, uint32_t timeout) {
  if (type == nullptr || pixels == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return read_sensor_record(usb, *type, *pixels, timeout);
}

}  // namespace kt
