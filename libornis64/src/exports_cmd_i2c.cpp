// Exports of the I2C bridge family.
#include "ornis64.h"
#include "cmd_i2c.h"

using namespace kt;

extern "C" {

// The count is passed by address for a read, so the helper can change it for the caller; a write
// passes it by value.
int32_t ls_readi2c(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status, uint32_t timeout) {
  return i2c_read(kReqI2c, address, buffer, count, status, timeout);
}
int32_t ls_writei2c(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status, uint32_t timeout) {
  return i2c_write(kReqI2c, address, data, count, status, timeout);
}
// The request constant is the only difference from ls_readi2c.
int32_t ls_readi2cflash(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status, uint32_t timeout) {
  return i2c_read(kReqI2cFlash, address, buffer, count, status, timeout);
}
int32_t ls_writei2cflash(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status,
                         uint32_t timeout) {
  return i2c_write(kReqI2cFlash, address, data, count, status, timeout);
}
// The clock is given as a selection code in 8 bits, not as a frequency.
int32_t ls_seti2cfreq(uint8_t selection, uint32_t timeout) { return i2c_set_clock(selection, timeout); }
int32_t ls_geti2cfreq(uint8_t *selection, uint32_t timeout) { return i2c_get_clock(selection, timeout); }
int32_t ls_geti2cstat(uint8_t *status, uint32_t timeout) { return i2c_status(status, timeout); }
// Works on the status value alone, so no transfer takes place.
const char *ls_geti2cstring(uint8_t status) { return i2c_status_name(status); }

}  // extern "C"
