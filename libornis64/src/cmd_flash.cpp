#include "cmd_flash.h"

#include <libusb.h>

#include "kt_transport.h"

namespace kt {

int32_t flash_step(const Transport &usb, FlashStep step, uint8_t param_byte, uint16_t param_word,
                   int16_t *value, uint32_t timeout) {
  const bool delivers = step == FlashStep::Finish || step == FlashStep::LastByte;
  if (delivers && value == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  ReplyText reply;
  const int32_t rc =
      usb.cpu2_flash_exchange(static_cast<uint8_t>(step), param_byte, param_word, reply, timeout);
  if (rc != 0) return rc;
  const FlashOutcome outcome = interpret_flash_reply(reply.View(), step, param_word);
  if (outcome.code == 0 && outcome.has_value) *value = outcome.value;
  return outcome.code;
}

int32_t flash_data(const Transport &usb, uint16_t length, const uint8_t *data, uint32_t timeout) {
  if (data == nullptr && length > 0) return LIBUSB_ERROR_INVALID_PARAM;
  return rule_b(usb.vendor_out(kReqFlash, 0, 0, data, length, timeout), length);
}

}  // namespace kt
