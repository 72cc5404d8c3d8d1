#include "cmd_flash.h"

#include <libusb.h>

#include "ornis64.h"
#include "kt_reply.h"
#include "kt_transport.h"

namespace kt {
namespace {

constexpr uint8_t kReqFlash = 0xF1;

FlashOutcome fail(int32_t code) { return FlashOutcome{code, false, 0}; }

FlashOutcome deliver(std::string_view value_text) {
  int64_t value = 0;
  if (!read_number(value_text, value)) return fail(KT_ERR_GET_INVALID_FORMAT);
  return FlashOutcome{0, true, static_cast<int16_t>(static_cast<uint16_t>(value))};
}

}  // namespace

FlashOutcome interpret_flash_reply(std::string_view reply, FlashStep step, uint16_t size_sent) {
  ReplyFields fields;
  if (!split_reply(reply, fields)) return fail(KT_ERR_GET_INVALID_FORMAT);

  if (fields.first == '?') {
    int64_t n = 0;
    if (!read_number(fields.value, n)) return fail(KT_ERR_GET_INVALID_FORMAT);
    const uint32_t code = static_cast<uint32_t>(n) + static_cast<uint32_t>(KT_ERR_CPU2_BASE);
    return fail(static_cast<int32_t>(code));
  }
  if (fields.first != 'f') return fail(KT_ERR_GET_INVALID_FORMAT);

  int64_t echo = 0;
  if (!read_number(fields.echo, echo)) return fail(KT_ERR_GET_INVALID_FORMAT);

  switch (step) {
    case FlashStep::Enter:
      return echo == 0 ? FlashOutcome{} : fail(KT_ERR_CPU2_REGISTER);
    case FlashStep::Announce: {
      if (echo != 1) return fail(KT_ERR_CPU2_REGISTER);
      int64_t confirmed = 0;
      if (!read_number(fields.value, confirmed) || confirmed != size_sent)
        return fail(KT_ERR_GET_INVALID_FORMAT);
      return FlashOutcome{};
    }
    case FlashStep::Finish:
      return echo == 2 ? deliver(fields.value) : fail(KT_ERR_CPU2_REGISTER);
    case FlashStep::LastByte:
      if (echo == 2) return deliver(fields.value);
      if (echo == 3) return FlashOutcome{0, true, -1};
      return fail(KT_ERR_CPU2_REGISTER);
  }
  return fail(KT_ERR_GET_INVALID_FORMAT);
}

int32_t flash_step(FlashStep step, uint8_t param_byte, uint16_t param_word, int16_t *value,
                   uint32_t timeout) {
  const bool delivers = step == FlashStep::Finish || step == FlashStep::LastByte;
  if (delivers && value == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  ReplyText reply;
  const int32_t rc = cpu2_flash_exchange(static_cast<uint8_t>(step), param_byte, param_word, reply, timeout);
  if (rc != 0) return rc;
  const FlashOutcome outcome = interpret_flash_reply(reply.view(), step, param_word);
  if (outcome.code == 0 && outcome.has_value) *value = outcome.value;
  return outcome.code;
}

int32_t flash_data(uint16_t length, const uint8_t *data, uint32_t timeout) {
  if (data == nullptr && length > 0) return LIBUSB_ERROR_INVALID_PARAM;
  return rule_b(vendor_out(kReqFlash, 0, 0, data, length, timeout), length);
}

}  // namespace kt
