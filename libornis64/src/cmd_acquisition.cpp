#include "cmd_acquisition.h"

#include <libusb.h>

#include "ornis64.h"
#include "kt_transport.h"

namespace kt {
namespace {

enum Mcu1Request : uint8_t {
  kReqSaveSettings = 0x41,
  kReqResetSettings = 0x42,
  kReqPowerPins = 0x33,
  kReqResetFifo = 0x50,
  kReqEp6Status = 0x51,
};

// A register read whose caller variable receives `Narrow(value)` on success
// and 0 on any failure.
template <typename Narrow>
int32_t get_register_or_zero(uint8_t reg, Narrow *out, uint32_t timeout) {
  if (out == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  uint32_t value = 0;
  const int32_t rc = cpu2_get(reg, value, timeout);
  *out = rc == 0 ? static_cast<Narrow>(value) : Narrow{0};
  return rc;
}

int32_t request_without_data(uint8_t request, uint16_t value, uint32_t timeout) {
  return rule_a(vendor_out(request, value, 0, nullptr, 0, timeout));
}

// A one-byte IN request; the caller's byte is written only on success.
int32_t read_one_byte(uint8_t request, uint8_t *out, uint32_t timeout) {
  if (out == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  uint8_t byte = 0;
  const int32_t rc = rule_b(vendor_in(request, 0, 0, &byte, 1, timeout), 1);
  if (rc == 0) *out = byte;
  return rc;
}

}  // namespace

int32_t set_mode(uint8_t mode, uint32_t timeout) { return cpu2_set(kRegMode, mode & 3u, timeout); }
int32_t get_mode(uint8_t *mode, uint32_t timeout) { return get_register_or_zero(kRegMode, mode, timeout); }
int32_t set_state(uint8_t state, uint32_t timeout) { return cpu2_set(kRegState, state & 1u, timeout); }
int32_t get_state(uint8_t *state, uint32_t timeout) { return get_register_or_zero(kRegState, state, timeout); }
int32_t set_int_time(uint32_t int_time, uint32_t timeout) { return cpu2_set(kRegIntTime, int_time, timeout); }
int32_t get_int_time(uint32_t *int_time, uint32_t timeout) {
  return get_register_or_zero(kRegIntTime, int_time, timeout);
}
int32_t get_packet_length(int32_t *packet_length, uint32_t timeout) {
  return get_register_or_zero(kRegPacketLength, packet_length, timeout);
}
int32_t get_custom_firmware(uint32_t *value, uint32_t timeout) {
  return get_register_or_zero(kRegCustomFirmware, value, timeout);
}
int32_t get_mcu2_version(uint16_t *version, uint32_t timeout) {
  return get_register_or_zero(kRegVersion, version, timeout);
}
int32_t get_mcu2_sensor_type(uint16_t *sensor_type, uint32_t timeout) {
  return get_register_or_zero(kRegSensorType, sensor_type, timeout);
}

int32_t get_power_pins(uint8_t *pins, uint32_t timeout) { return read_one_byte(kReqPowerPins, pins, timeout); }
int32_t ep6_status(uint8_t *status, uint32_t timeout) { return read_one_byte(kReqEp6Status, status, timeout); }

int32_t guarded_power_request(uint8_t request, uint8_t value, uint32_t guard, uint32_t timeout) {
  if (guard != LS_POWER_GUARD) return KT_ERR_POWER_SECURITY;
  return request_without_data(request, value, timeout);
}

int32_t save_settings(uint32_t timeout) { return request_without_data(kReqSaveSettings, 0, timeout); }
int32_t reset_settings(uint32_t timeout) { return request_without_data(kReqResetSettings, 0, timeout); }
int32_t reset_device_fifo(uint32_t timeout) { return request_without_data(kReqResetFifo, 0, timeout); }

}  // namespace kt
