/*
 * Writes and reads the ADC's registers through vendor requests. Configuration and mux writes first
 * ask the camera which sensor is fitted, then force the value into the pattern the catalogue holds
 * for that sensor before calling adc_write_register. Gains and offsets skip that step and go out
 * as three words in one transfer.
 */
#include "cmd_adc.h"

#include <libusb.h>

#include "cmd_sensor.h"
#include "kt_transport.h"
#include "ornis64.h"

namespace kt {
namespace {

enum class MaskKind { Config, Mux };

// Costs two transfers, a sensor record read and the register write, each given the full timeout.
// If the record cannot be read or its type is not in the catalogue, nothing is written.
int32_t write_masked(const Transport &usb, uint16_t register_word, MaskKind kind, uint16_t value,
                     uint32_t timeout) {
  uint16_t type = 0, pixels = 0;
  if (const int32_t rc = read_sensor_record(usb, type, pixels, timeout); rc != 0) return rc;
  const SensorInfo *sensor = find_sensor(type);
  if (sensor == nullptr) return KT_ERROR_SENSOR_TYPE;
  const bool config = kind == MaskKind::Config;
  const uint16_t mask = config ? sensor->config_mask : sensor->mux_mask;
  const uint16_t fixed = config ? sensor->config_fixed : sensor->mux_fixed;
  // The mask keeps the bits a caller may choose and the fixed bits are then set regardless. For a
  // TCD1304 configuration, mask 0x00C8 and fixed 0x0048, a value of 0x0080 becomes 0x00C8 and
  // 0x0037 becomes 0x0048.
  return adc_write_register(usb, register_word, static_cast<uint16_t>((value & mask) | fixed), timeout);
}

int32_t send_three_words(const Transport &usb, uint8_t request, uint16_t w1, uint16_t w2, uint16_t w3,
                         uint32_t timeout) {
  // Each word goes low byte first, whatever the host's byte order: 0x0123 is sent as 0x23, 0x01.
  const uint8_t data[kAdcChannelsLength] = {
      static_cast<uint8_t>(w1),      static_cast<uint8_t>(w1 >> 8), static_cast<uint8_t>(w2),
      static_cast<uint8_t>(w2 >> 8), static_cast<uint8_t>(w3),      static_cast<uint8_t>(w3 >> 8),
  };
  return rule_b(usb.vendor_out(request, 0, 0, data, sizeof data, timeout), sizeof data);
}

}  // namespace

int32_t adc_write_register(const Transport &usb, uint16_t register_word, uint16_t data, uint32_t timeout) {
  // Register and data share the request's 16-bit value field, so a data value wider than
  // kAdcDataMask loses its upper bits here.
  const auto word = static_cast<uint16_t>((register_word & kAdcRegisterMask) | (data & kAdcDataMask));
  return rule_a(usb.vendor_out(kReqAdcRegister, word, 0, nullptr, 0, timeout));
}

int32_t adc_read_register(const Transport &usb, uint16_t register_word, uint16_t *value, uint32_t timeout) {
  if (value == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  uint8_t bytes[2] = {};
  const int32_t rc =
      rule_b(usb.vendor_in(kReqAdcRegister, register_word, 0, bytes, sizeof bytes, timeout), sizeof bytes);
  // The low byte arrives first: 0x34, 0x01 is read as 0x0134.
  if (rc == 0) *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return rc;
}

int32_t set_adc_config(const Transport &usb, uint16_t value, uint32_t timeout) {
  return write_masked(usb, kAdcConfig, MaskKind::Config, value, timeout);
}
int32_t set_adc_mux(const Transport &usb, uint16_t value, uint32_t timeout) {
  return write_masked(usb, kAdcMux, MaskKind::Mux, value, timeout);
}

int32_t set_adc_gains(const Transport &usb, uint16_t gain1, uint16_t gain2, uint16_t gain3,
                      uint32_t timeout) {
  return send_three_words(usb, kReqAdcGains, gain1, gain2, gain3, timeout);
}
int32_t set_adc_offsets(const Transport &usb, uint16_t offset1, uint16_t offset2, uint16_t offset3,
                        uint32_t timeout) {
  return send_three_words(usb, kReqAdcOffsets, offset1, offset2, offset3, timeout);
}

}  // namespace kt
