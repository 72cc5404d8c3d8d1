// The parsers under test live beside code that talks to the device; the
// fuzz targets never reach it, so the transport answers "no device".
#include "ornis64.h"
#include "kt_transport.h"

namespace kt {

int32_t vendor_out(uint8_t, uint16_t, uint16_t, const uint8_t *, uint16_t, uint32_t) {
  return KT_ERR_USB_INVALID_HANDLE;
}
int32_t vendor_in(uint8_t, uint16_t, uint16_t, uint8_t *, uint16_t, uint32_t) {
  return KT_ERR_USB_INVALID_HANDLE;
}
int32_t rule_b(int32_t result, int32_t expected) {
  if (result < 0) return result;
  return result == expected ? 0 : KT_ERR_CONTROL_TRANSFER;
}
int32_t cpu2_flash_exchange(uint8_t, uint8_t, uint16_t, ReplyText &, uint32_t) {
  return KT_ERR_USB_INVALID_HANDLE;
}

}  // namespace kt
