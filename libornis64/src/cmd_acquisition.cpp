/*
 * Turns acquisition, settings and power commands into single transport calls. Mode, state and
 * integration time are register writes through cpu2_set; the others are vendor requests whose
 * transfer result goes through rule_a when no data is carried, or rule_b when one byte is
 * expected. Nothing is kept between calls, so the order of commands is up to the caller.
 */
#include "cmd_acquisition.h"

#include "ornis64.h"

namespace kt {
namespace {

// The argument travels in the request's value field, so there is no data stage: the pointer is
// null and the length 0.
int32_t request_without_data(const Transport &usb, uint8_t request, uint16_t value, uint32_t timeout) {
  return rule_a(usb.vendor_out(request, value, 0, nullptr, 0, timeout));
}

// A one-byte IN request; the caller's byte is written only on success.
int32_t read_one_byte(const Transport &usb, uint8_t request, uint8_t *out, uint32_t timeout) {
  if (out == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  uint8_t byte = 0;
  const int32_t rc = rule_b(usb.vendor_in(request, 0, 0, &byte, 1, timeout), 1);
  if (rc == 0) *out = byte;
  return rc;
}

}  // namespace

int32_t set_mode(const Transport &usb, uint8_t mode, uint32_t timeout) {
  // Bits outside the mask are dropped silently, so a mode with excess bits is not reported as an
  // error.
  return usb.cpu2_set(kRegMode, mode & kModeMask, timeout);
}
int32_t set_state(const Transport &usb, uint8_t state, uint32_t timeout) {
  return usb.cpu2_set(kRegState, state & kStateMask, timeout);
}
int32_t set_int_time(const Transport &usb, uint32_t int_time, uint32_t timeout) {
  return usb.cpu2_set(kRegIntTime, int_time, timeout);
}

int32_t get_power_pins(const Transport &usb, uint8_t *pins, uint32_t timeout) {
  return read_one_byte(usb, kReqPowerPins, pins, timeout);
}
int32_t ep6_status(const Transport &usb, uint8_t *status, uint32_t timeout) {
  return read_one_byte(usb, kReqEp6Status, status, timeout);
}

int32_t guarded_power_request(const Transport &usb, uint8_t request, uint8_t value, uint32_t guard,
                              uint32_t timeout) {
  // Compared before any transfer, so a wrong guard word never reaches the camera.
  if (guard != LS_POWER_GUARD) return KT_ERR_POWER_SECURITY;
  return request_without_data(usb, request, value, timeout);
}

int32_t save_settings(const Transport &usb, uint32_t timeout) {
  return request_without_data(usb, kReqSaveSettings, 0, timeout);
}
int32_t reset_settings(const Transport &usb, uint32_t timeout) {
  return request_without_data(usb, kReqResetSettings, 0, timeout);
}
int32_t reset_device_fifo(const Transport &usb, uint32_t timeout) {
  return request_without_data(usb, kReqResetFifo, 0, timeout);
}

}  // namespace kt
