// Acquisition control: MCU2 registers for mode, state, integration time and
// identity, and the single MCU1 requests for settings, power and endpoint.
#pragma once

#include <libusb.h>

#include <cstdint>

#include "kt_transport.h"

namespace kt {

int32_t set_mode(const Transport &usb, uint8_t mode, uint32_t timeout);
int32_t set_state(const Transport &usb, uint8_t state, uint32_t timeout);
int32_t set_int_time(const Transport &usb, uint32_t int_time, uint32_t timeout);

// A read of MCU2 register `reg` (kRegMode, kRegVersion, ...): the caller's
// variable receives the value's low bits on success and 0 on any failure.
template <typename Narrow>
int32_t get_register(const Transport &usb, uint8_t reg, Narrow *out, uint32_t timeout) {
  if (out == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  uint32_t value = 0;
  const int32_t rc = usb.cpu2_get(reg, value, timeout);
  *out = rc == 0 ? static_cast<Narrow>(value) : Narrow{0};
  return rc;
}

int32_t get_power_pins(const Transport &usb, uint8_t *pins, uint32_t timeout);
int32_t ep6_status(const Transport &usb, uint8_t *status, uint32_t timeout);
// The three guarded power requests (kReqPsy, kReqCwp, kReqDwp): a wrong
// guard word is refused before anything else.
int32_t guarded_power_request(const Transport &usb, uint8_t request, uint8_t value, uint32_t guard,
                              uint32_t timeout);
int32_t save_settings(const Transport &usb, uint32_t timeout);
int32_t reset_settings(const Transport &usb, uint32_t timeout);
int32_t reset_device_fifo(const Transport &usb, uint32_t timeout);

}  // namespace kt
