// Acquisition control: MCU2 registers for mode, state, integration time and
// identity, and the single MCU1 requests for settings, power and endpoint.
#pragma once

#include <cstdint>

namespace kt {

// MCU2 register numbers.
enum Cpu2Register : uint8_t {
  kRegVersion = 0,
  kRegMode = 1,
  kRegState = 2,
  kRegIntTime = 3,
  kRegCustomFirmware = 252,
  kRegPacketLength = 253,
  kRegSensorType = 254,
  kRegStatus = 255,
};

int32_t set_mode(uint8_t mode, uint32_t timeout);
int32_t get_mode(uint8_t *mode, uint32_t timeout);
int32_t set_state(uint8_t state, uint32_t timeout);
int32_t get_state(uint8_t *state, uint32_t timeout);
int32_t set_int_time(uint32_t int_time, uint32_t timeout);
int32_t get_int_time(uint32_t *int_time, uint32_t timeout);
int32_t get_packet_length(int32_t *packet_length, uint32_t timeout);
int32_t get_custom_firmware(uint32_t *value, uint32_t timeout);
int32_t get_mcu2_version(uint16_t *version, uint32_t timeout);
int32_t get_mcu2_sensor_type(uint16_t *sensor_type, uint32_t timeout);

int32_t get_power_pins(uint8_t *pins, uint32_t timeout);
int32_t ep6_status(uint8_t *status, uint32_t timeout);
// The three guarded power requests (0x31 psy, 0x30 cwp, 0x32 dwp).
int32_t guarded_power_request(uint8_t request, uint8_t value, uint32_t guard, uint32_t timeout);
int32_t save_settings(uint32_t timeout);
int32_t reset_settings(uint32_t timeout);
int32_t reset_device_fifo(uint32_t timeout);

}  // namespace kt
