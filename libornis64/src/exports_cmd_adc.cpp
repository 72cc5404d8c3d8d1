// Exports of the ADC front-end family.
#include "ornis64.h"
#include "cmd_adc.h"

using namespace kt;

extern "C" {

// Writes of the configuration and mux go through their own helpers, but the reads name the
// register directly. Keep the writes on the helpers, since a plain register write would skip what
// they do.
int32_t ls_setadcconfig(uint16_t value, uint32_t timeout) { return set_adc_config(value, timeout); }
int32_t ls_getadcconfig(uint16_t *value, uint32_t timeout) { return adc_read_register(kAdcConfig, value, timeout); }
int32_t ls_setadcmux(uint16_t value, uint32_t timeout) { return set_adc_mux(value, timeout); }
int32_t ls_getadcmux(uint16_t *value, uint32_t timeout) { return adc_read_register(kAdcMux, value, timeout); }

// One call and one result for three gains, where three single setters would give three results to
// check.
int32_t ls_setadcpga(uint16_t gain1, uint16_t gain2, uint16_t gain3, uint32_t timeout) {
  return set_adc_gains(gain1, gain2, gain3, timeout);
}
// The single setters and getters differ only in the register constant, and a wrong constant would
// still compile.
int32_t ls_setadcpga1(uint16_t gain, uint32_t timeout) { return adc_write_register(kAdcGain1, gain, timeout); }
int32_t ls_setadcpga2(uint16_t gain, uint32_t timeout) { return adc_write_register(kAdcGain2, gain, timeout); }
int32_t ls_setadcpga3(uint16_t gain, uint32_t timeout) { return adc_write_register(kAdcGain3, gain, timeout); }
int32_t ls_getadcpga1(uint16_t *gain, uint32_t timeout) { return adc_read_register(kAdcGain1, gain, timeout); }
int32_t ls_getadcpga2(uint16_t *gain, uint32_t timeout) { return adc_read_register(kAdcGain2, gain, timeout); }
int32_t ls_getadcpga3(uint16_t *gain, uint32_t timeout) { return adc_read_register(kAdcGain3, gain, timeout); }
// Repeats one value for the group helper: 7 is sent as 7, 7, 7.
int32_t ls_setadc3xpga(uint16_t gain, uint32_t timeout) { return set_adc_gains(gain, gain, gain, timeout); }

int32_t ls_setadcoffset(uint16_t offset1, uint16_t offset2, uint16_t offset3, uint32_t timeout) {
  return set_adc_offsets(offset1, offset2, offset3, timeout);
}
// Offsets use the same plain register calls as the gains, with the offset constants.
int32_t ls_setadcoffset1(uint16_t offset, uint32_t timeout) { return adc_write_register(kAdcOffset1, offset, timeout); }
int32_t ls_setadcoffset2(uint16_t offset, uint32_t timeout) { return adc_write_register(kAdcOffset2, offset, timeout); }
int32_t ls_setadcoffset3(uint16_t offset, uint32_t timeout) { return adc_write_register(kAdcOffset3, offset, timeout); }
int32_t ls_getadcoffset1(uint16_t *offset, uint32_t timeout) { return adc_read_register(kAdcOffset1, offset, timeout); }
int32_t ls_getadcoffset2(uint16_t *offset, uint32_t timeout) { return adc_read_register(kAdcOffset2, offset, timeout); }
int32_t ls_getadcoffset3(uint16_t *offset, uint32_t timeout) { return adc_read_register(kAdcOffset3, offset, timeout); }
// Shares the group helper with ls_setadcoffset, so both treat the offsets alike.
int32_t ls_setadc3xoffset(uint16_t offset, uint32_t timeout) {
  return set_adc_offsets(offset, offset, offset, timeout);
}

}  // extern "C"
