// Exports of the acquisition control family (ls_getmcu1version lives with the
// other narrow results).
#include "ornis64.h"
#include "cmd_acquisition.h"

extern "C" {

// The helpers here are called without a transport argument, so finding the open camera is left to
// them.
int32_t ls_setmode(uint8_t mode, uint32_t timeout) { return kt::set_mode(mode, timeout); }
int32_t ls_getmode(uint8_t *mode, uint32_t timeout) { return kt::get_mode(mode, timeout); }
int32_t ls_setstate(uint8_t state, uint32_t timeout) { return kt::set_state(state, timeout); }
int32_t ls_getstate(uint8_t *state, uint32_t timeout) { return kt::get_state(state, timeout); }
int32_t ls_setinttime(uint32_t inttime, uint32_t timeout) { return kt::set_int_time(inttime, timeout); }
int32_t ls_getinttime(uint32_t *inttime, uint32_t timeout) { return kt::get_int_time(inttime, timeout); }
// Each register read has a named helper, which keeps the register numbers out of this layer.
int32_t ls_getpacketlength(int32_t *packetlength, uint32_t timeout) {
  return kt::get_packet_length(packetlength, timeout);
}
int32_t ls_customfirmware(uint32_t *value, uint32_t timeout) { return kt::get_custom_firmware(value, timeout); }
int32_t ls_getmcu2version(uint16_t *version, uint32_t timeout) { return kt::get_mcu2_version(version, timeout); }
int32_t ls_getmcu2sensortype(uint16_t *sensortype, uint32_t timeout) {
  return kt::get_mcu2_sensor_type(sensortype, timeout);
}
int32_t ls_getpowerpins(uint8_t *pins, uint32_t timeout) { return kt::get_power_pins(pins, timeout); }
int32_t ls_psy(uint8_t value, uint32_t guard, uint32_t timeout) {
  // The request code is the only thing that separates the three guarded calls: 0x31 here, 0x30 for
  // ls_cwp and 0x32 for ls_dwp. The codes don't follow the order of the functions, so check the
  // pairing when editing one.
  return kt::guarded_power_request(0x31, value, guard, timeout);
}
int32_t ls_cwp(uint8_t value, uint32_t guard, uint32_t timeout) {
  return kt::guarded_power_request(0x30, value, guard, timeout);
}
int32_t ls_dwp(uint8_t value, uint32_t guard, uint32_t timeout) {
  return kt::guarded_power_request(0x32, value, guard, timeout);
}
// Saving, resetting and the FIFO reset take only a timeout: they carry no value, and their outcome
// is the return code alone.
int32_t ls_savesettings(uint32_t timeout) { return kt::save_settings(timeout); }
int32_t ls_resetsettings(uint32_t timeout) { return kt::reset_settings(timeout); }
int32_t ls_resetfifo(uint32_t timeout) { return kt::reset_device_fifo(timeout); }
// Delivers a raw status byte; the return code tells only whether the call itself worked.
int32_t ls_ep6stat(uint8_t *status, uint32_t timeout) { return kt::ep6_status(status, timeout); }

}  // extern "C"
