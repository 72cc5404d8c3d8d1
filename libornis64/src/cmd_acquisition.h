// Acquisition control: MCU2 registers for mode, state, integration time and
// identity, and the single MCU1 requests for settings, power and endpoint.
#pragma once

#include <cstdint>

namespace kt {

class Transport;

int32_t set_mode(const Transport &usb, uint8_t mode, uint32_t timeout);
int32_t get_mode(const Transport &usb, uint8_t *mode, uint32_t timeout);
int32_t set_state(const Transport &usb, uint8_t state, uint32_t timeout);
int32_t get_state(const Transport &usb, uint8_t *state, uint32_t timeout);
int32_t set_int_time(const Transport &usb, uint32_t int_time, uint32_t timeout);
int32_t get_int_time(const Transport &usb, uint32_t *int_time, uint32_t timeout);
int32_t get_packet_length(const Transport &usb, int32_t *packet_length, uint32_t timeout);
int32_t get_custom_firmware(const Transport &usb, uint32_t *value, uint32_t timeout);
int32_t get_mcu2_version(const Transport &usb, uint16_t *version, uint32_t timeout);
int32_t get_mcu2_sensor_type(const Transport &usb, uint16_t *sensor_type, uint32_t timeout);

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
