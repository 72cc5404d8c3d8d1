// The export layer: every ls_ function of the public header, in its order,
// as one thin call into the library state or the command family it names.
// The three exports with results narrower than 32 bits are in
// exports_narrow.cpp.
#include "cmd_acquisition.h"
#include "cmd_adc.h"
#include "cmd_flash.h"
#include "cmd_i2c.h"
#include "cmd_sensor.h"
#include "kt_errors.h"
#include "kt_library.h"
#include "ornis64.h"

using kt::FlashStep;
using kt::library;

namespace {
// The transport of the open camera, or one that answers "no device".
kt::Transport usb() { return library().GetTransport(); }
}  // namespace

extern "C" {

// ---- Library frame ----
void ls_initialize(int32_t pipesize, int32_t packetlength) { library().Initialize(pipesize, packetlength); }
// Only the code is passed on; neither the library state nor a transport is fetched here.
const char *ls_geterrorstring(int32_t code) { return kt::error_text(code); }

// ---- Device discovery and opening ----
int32_t ls_enumdevices(void) { return library().Enumerate(); }
// Asks the library state alone, so it takes no timeout and fetches no transport, as with the other
// discovery calls around it.
int32_t ls_currentdeviceindex(void) { return library().CurrentIndex(); }
// The three text exports go through one DeviceText() call and differ only in the selector, so a
// change to how an index is handled belongs there and reaches all three.
const char *ls_getvendorname(int32_t index) {
  return library().DeviceText(index, kt::DeviceText::Manufacturer);
}
const char *ls_getproductname(int32_t index) { return library().DeviceText(index, kt::DeviceText::Product); }
const char *ls_getserialnumber(int32_t index) {
  return library().DeviceText(index, kt::DeviceText::SerialNumber);
}
int32_t ls_opendevicebyindex(int32_t index) { return library().OpenByIndex(index); }
// The second way to open: the camera is chosen by its serial text instead of its index. Both ways
// act on the one shared library state that usb() later takes its transport from.
int32_t ls_opendevicebyserial(const char *serial) { return library().OpenBySerial(serial); }
int32_t ls_closedevice(void) { return library().Close(); }

// ---- Pixel data pipe ----
int32_t ls_getpipe(void *buffer, int32_t length) { return library().PipeGet(buffer, length); }
// The timeout here is a signed number of milliseconds, while the device commands below take an
// unsigned one. Keep the types apart when moving code between the two groups.
int32_t ls_waitforpipe(int32_t timeout_ms) { return library().PipeWait(timeout_ms); }
uint32_t ls_getfps(void) { return library().PipeRate(); }
// Goes through the library state and takes no command timeout. Its counterpart ls_getpacketlength
// asks the camera's register instead, so the two don't read and write the same place by
// construction.
int32_t ls_setpacketlength(int32_t packetlength) { return library().SetPacketLength(packetlength); }

// ---- Acquisition control ----
int32_t ls_setmode(uint8_t mode, uint32_t timeout) { return kt::set_mode(usb(), mode, timeout); }
// usb() is evaluated anew on each call, so the command goes to the camera that is open at that
// moment. Don't keep its result in a static, or it would outlive a close and reopen.
int32_t ls_getmode(uint8_t *mode, uint32_t timeout) {
  return kt::get_register(usb(), kt::kRegMode, mode, timeout);
}
int32_t ls_setstate(uint8_t state, uint32_t timeout) { return kt::set_state(usb(), state, timeout); }
int32_t ls_getstate(uint8_t *state, uint32_t timeout) {
  return kt::get_register(usb(), kt::kRegState, state, timeout);
}
int32_t ls_setinttime(uint32_t inttime, uint32_t timeout) {
  return kt::set_int_time(usb(), inttime, timeout);
}
// get_register is called with out-pointers of several widths: 8 bits for the mode, 32 for this
// time, 16 for the version. The pointer type decides which form is called, so changing it in a
// signature also changes the read.
int32_t ls_getinttime(uint32_t *inttime, uint32_t timeout) {
  return kt::get_register(usb(), kt::kRegIntTime, inttime, timeout);
}
// The out-value is signed, unlike the other registers read in this group, to match the int32_t
// packet length that ls_setpacketlength takes.
int32_t ls_getpacketlength(int32_t *packetlength, uint32_t timeout) {
  return kt::get_register(usb(), kt::kRegPacketLength, packetlength, timeout);
}
int32_t ls_customfirmware(uint32_t *value, uint32_t timeout) {
  return kt::get_register(usb(), kt::kRegCustomFirmware, value, timeout);
}
int32_t ls_getmcu2version(uint16_t *version, uint32_t timeout) {
  return kt::get_register(usb(), kt::kRegVersion, version, timeout);
}
int32_t ls_getmcu2sensortype(uint16_t *sensortype, uint32_t timeout) {
  return kt::get_register(usb(), kt::kRegSensorType, sensortype, timeout);
}
// Has a helper of its own instead of a plain get_register call, so the register pattern of its
// neighbours does not apply here.
int32_t ls_getpowerpins(uint8_t *pins, uint32_t timeout) { return kt::get_power_pins(usb(), pins, timeout); }
// The three guarded requests share one helper and differ only in the request constant. The guard
// is handed over unchanged, so whatever is decided about it is decided in the helper, before or
// after sending, and not here.
int32_t ls_psy(uint8_t value, uint32_t guard, uint32_t timeout) {
  return kt::guarded_power_request(usb(), kt::kReqPsy, value, guard, timeout);
}
int32_t ls_cwp(uint8_t value, uint32_t guard, uint32_t timeout) {
  return kt::guarded_power_request(usb(), kt::kReqCwp, value, guard, timeout);
}
int32_t ls_dwp(uint8_t value, uint32_t guard, uint32_t timeout) {
  return kt::guarded_power_request(usb(), kt::kReqDwp, value, guard, timeout);
}
int32_t ls_savesettings(uint32_t timeout) { return kt::save_settings(usb(), timeout); }
int32_t ls_resetsettings(uint32_t timeout) { return kt::reset_settings(usb(), timeout); }
int32_t ls_resetfifo(uint32_t timeout) { return kt::reset_device_fifo(usb(), timeout); }
int32_t ls_ep6stat(uint8_t *status, uint32_t timeout) { return kt::ep6_status(usb(), status, timeout); }

// ---- ADC front end ----
int32_t ls_setadcconfig(uint16_t value, uint32_t timeout) {
  // Configuration and mux writes have dedicated helpers, while their reads and the single gain and
  // offset writes use the plain register calls. Replacing the helper with adc_write_register would
  // bypass whatever it adds.
  return kt::set_adc_config(usb(), value, timeout);
}
int32_t ls_getadcconfig(uint16_t *value, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcConfig, value, timeout);
}
int32_t ls_setadcmux(uint16_t value, uint32_t timeout) { return kt::set_adc_mux(usb(), value, timeout); }
int32_t ls_getadcmux(uint16_t *value, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcMux, value, timeout);
}
// Hands all three gains to one helper call, so the caller gets a single result for the group. With
// the single setters below there is one result for each register.
int32_t ls_setadcpga(uint16_t gain1, uint16_t gain2, uint16_t gain3, uint32_t timeout) {
  return kt::set_adc_gains(usb(), gain1, gain2, gain3, timeout);
}
// Names one gain register only; the other two are not part of the call.
int32_t ls_setadcpga1(uint16_t gain, uint32_t timeout) {
  return kt::adc_write_register(usb(), kt::kAdcGain1, gain, timeout);
}
int32_t ls_setadcpga2(uint16_t gain, uint32_t timeout) {
  return kt::adc_write_register(usb(), kt::kAdcGain2, gain, timeout);
}
int32_t ls_setadcpga3(uint16_t gain, uint32_t timeout) {
  return kt::adc_write_register(usb(), kt::kAdcGain3, gain, timeout);
}
int32_t ls_getadcpga1(uint16_t *gain, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcGain1, gain, timeout);
}
int32_t ls_getadcpga2(uint16_t *gain, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcGain2, gain, timeout);
}
int32_t ls_getadcpga3(uint16_t *gain, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcGain3, gain, timeout);
}
// Uses the same helper as ls_setadcpga with the value repeated: a gain of 5 is sent as 5, 5, 5.
int32_t ls_setadc3xpga(uint16_t gain, uint32_t timeout) {
  return kt::set_adc_gains(usb(), gain, gain, gain, timeout);
}
// The offsets mirror the gains: one call for the group, one for each single register, and one that
// repeats a value.
int32_t ls_setadcoffset(uint16_t offset1, uint16_t offset2, uint16_t offset3, uint32_t timeout) {
  return kt::set_adc_offsets(usb(), offset1, offset2, offset3, timeout);
}
int32_t ls_setadcoffset1(uint16_t offset, uint32_t timeout) {
  return kt::adc_write_register(usb(), kt::kAdcOffset1, offset, timeout);
}
int32_t ls_setadcoffset2(uint16_t offset, uint32_t timeout) {
  return kt::adc_write_register(usb(), kt::kAdcOffset2, offset, timeout);
}
int32_t ls_setadcoffset3(uint16_t offset, uint32_t timeout) {
  return kt::adc_write_register(usb(), kt::kAdcOffset3, offset, timeout);
}
int32_t ls_getadcoffset1(uint16_t *offset, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcOffset1, offset, timeout);
}
int32_t ls_getadcoffset2(uint16_t *offset, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcOffset2, offset, timeout);
}
int32_t ls_getadcoffset3(uint16_t *offset, uint32_t timeout) {
  return kt::adc_read_register(usb(), kt::kAdcOffset3, offset, timeout);
}
// One offset for all three registers, so 12 becomes 12, 12, 12 in the group helper.
int32_t ls_setadc3xoffset(uint16_t offset, uint32_t timeout) {
  return kt::set_adc_offsets(usb(), offset, offset, offset, timeout);
}

// ---- I2C bridge ----
int32_t ls_readi2c(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status, uint32_t timeout) {
  // The read takes count by address and the write takes it by value, so only the read can hand a
  // changed count back to the caller.
  return kt::i2c_read(usb(), kt::kReqI2c, address, buffer, count, status, timeout);
}
int32_t ls_writei2c(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status, uint32_t timeout) {
  return kt::i2c_write(usb(), kt::kReqI2c, address, data, count, status, timeout);
}
// Differs from ls_readi2c in the request constant alone; address, buffer, count and status have
// the same meaning to the helper. Mixing up the two constants would still compile.
int32_t ls_readi2cflash(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status,
                        uint32_t timeout) {
  return kt::i2c_read(usb(), kt::kReqI2cFlash, address, buffer, count, status, timeout);
}
int32_t ls_writei2cflash(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status,
                         uint32_t timeout) {
  return kt::i2c_write(usb(), kt::kReqI2cFlash, address, data, count, status, timeout);
}
int32_t ls_seti2cfreq(uint8_t selection, uint32_t timeout) {
  return kt::i2c_set_clock(usb(), selection, timeout);
}
int32_t ls_geti2cfreq(uint8_t *selection, uint32_t timeout) {
  return kt::i2c_get_clock(usb(), selection, timeout);
}
int32_t ls_geti2cstat(uint8_t *status, uint32_t timeout) { return kt::i2c_status(usb(), status, timeout); }
// Turns a status byte into text without a transport, so it can be used on a status kept from an
// earlier call.
const char *ls_geti2cstring(uint8_t status) { return kt::i2c_status_name(status); }

// ---- Sensor catalogue ----
int32_t ls_getsensortype(uint16_t *sensortype, uint16_t *pixelcount, uint32_t timeout) {
  // The only export in this group that talks to a device. The others take the type code it
  // delivers and look it up in the catalogue, with no transport.
  return kt::get_sensor_type(usb(), sensortype, pixelcount, timeout);
}
const char *ls_getsensorname(uint16_t sensortype) { return kt::sensor_name(sensortype); }
int32_t ls_getsensorconfigmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits) {
  return kt::sensor_config_mask(sensortype, mask, fixedbits);
}
int32_t ls_getsensormuxmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits) {
  return kt::sensor_mux_mask(sensortype, mask, fixedbits);
}
int32_t ls_getsensordefaultparameter(uint16_t sensortype, uint16_t *config, uint16_t *mux, uint16_t *gain,
                                     uint16_t *offset, uint16_t *value5, uint16_t *value6, uint16_t *value7,
                                     uint16_t *value8) {
  // The braces build the eight-pointer array in parameter order, and that order carries the
  // meaning: the first four slots receive configuration, mux, gain and offset, and the last four
  // stay 0. Swapping two arguments would compile and silently swap two values.
  return kt::sensor_defaults(sensortype, {config, mux, gain, offset, value5, value6, value7, value8});
}
// Both limits are in microseconds, as the catalogue stores them.
int32_t ls_getminmaxtime(uint16_t sensortype, uint32_t *mintime, uint32_t *maxtime) {
  return kt::sensor_time_limits(sensortype, mintime, maxtime);
}

// ---- MCU2 firmware programming ----
int32_t ls_cpu2flashdata(uint16_t length, const uint8_t *data, uint32_t timeout) {
  // Length comes before data here, the reverse of the I2C writes, so take care when copying a
  // call.
  return kt::flash_data(usb(), length, data, timeout);
}
// All steps share one call whose arguments are step, last byte, size, out-value and timeout. A
// step passes 0 or nullptr for those it has no use for; this one uses none.
int32_t ls_cpu2flash_f0(uint32_t timeout) {
  return kt::flash_step(usb(), FlashStep::Enter, 0, 0, nullptr, timeout);
}
// The only step that carries a size. The capital F in the name is part of the exported symbol, so
// correcting its spelling would break callers that link to it.
int32_t ls_cpu2Flash_f1(uint16_t size, uint32_t timeout) {
  return kt::flash_step(usb(), FlashStep::Announce, 0, size, nullptr, timeout);
}
int32_t ls_cpu2flash_f2(int16_t *value, uint32_t timeout) {
  return kt::flash_step(usb(), FlashStep::Finish, 0, 0, value, timeout);
}
// Finishes with one extra byte in the second argument, where ls_cpu2flash_f2 passes 0. The
// separate step value is what tells a real last byte of 0 from no byte at all.
int32_t ls_cpu2flash_f2_lastbyte(uint8_t lastbyte, int16_t *value, uint32_t timeout) {
  return kt::flash_step(usb(), FlashStep::LastByte, lastbyte, 0, value, timeout);
}

}  // extern "C"
