// Exports of the MCU2 firmware programming family.
#include "ornis64.h"
#include "cmd_flash.h"

using kt::FlashStep;

extern "C" {

// Takes the length before the data pointer; the helper expects the same order.
int32_t ls_cpu2flashdata(uint16_t length, const uint8_t *data, uint32_t timeout) {
  return kt::flash_data(length, data, timeout);
}
// Unused step arguments are passed as 0 and nullptr.
int32_t ls_cpu2flash_f0(uint32_t timeout) { return kt::flash_step(FlashStep::Enter, 0, 0, nullptr, timeout); }
int32_t ls_cpu2Flash_f1(uint16_t size, uint32_t timeout) {
  return kt::flash_step(FlashStep::Announce, 0, size, nullptr, timeout);
}
int32_t ls_cpu2flash_f2(int16_t *value, uint32_t timeout) {
  return kt::flash_step(FlashStep::Finish, 0, 0, value, timeout);
}
// LastByte is a step of its own, so a final byte of 0 remains distinct from a finish without one.
int32_t ls_cpu2flash_f2_lastbyte(uint8_t lastbyte, int16_t *value, uint32_t timeout) {
  return kt::flash_step(FlashStep::LastByte, lastbyte, 0, value, timeout);
}

}  // extern "C"
