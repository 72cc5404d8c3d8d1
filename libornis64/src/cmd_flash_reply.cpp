/*
 * Decides what a loader reply means for the step that was sent. The text is split into fields,
 * then the lead separates error replies from normal ones, and for a normal reply the echo must fit
 * the step before its value is used. Replies that cannot be parsed give KT_ERR_GET_INVALID_FORMAT,
 * while a readable echo of the wrong step gives KT_ERR_CPU2_REGISTER.
 */
#include "cmd_flash_reply.h"

#include "kt_reply.h"
#include "ornis64.h"

namespace kt {
namespace {

FlashOutcome fail(int32_t code) { return FlashOutcome{code, false, 0}; }

FlashOutcome deliver(std::string_view value_text) {
  int64_t value = 0;
  if (!read_number(value_text, value)) return fail(KT_ERR_GET_INVALID_FORMAT);
  // Only the low 16 bits survive and are read as signed: 65535 is delivered as -1.
  return FlashOutcome{0, true, static_cast<int16_t>(static_cast<uint16_t>(value))};
}

// The echo a normal reply carries for a sub-command.
constexpr int64_t echo_of(FlashStep step) { return static_cast<int64_t>(step); }

}  // namespace

FlashOutcome interpret_flash_reply(std::string_view reply, FlashStep step, uint16_t size_sent) {
  ReplyFields fields;
  if (!split_reply(reply, fields)) return fail(KT_ERR_GET_INVALID_FORMAT);

  if (fields.first == kErrorLead) {
    int64_t n = 0;
    if (!read_number(fields.value, n)) return fail(KT_ERR_GET_INVALID_FORMAT);
    // Added as unsigned so that an extreme number wraps instead of overflowing a signed type; -7
    // gives -10157.
    const uint32_t code = static_cast<uint32_t>(n) + static_cast<uint32_t>(KT_ERR_CPU2_BASE);
    return fail(static_cast<int32_t>(code));
  }
  if (fields.first != kFlashReplyLead) return fail(KT_ERR_GET_INVALID_FORMAT);

  int64_t echo = 0;
  if (!read_number(fields.echo, echo)) return fail(KT_ERR_GET_INVALID_FORMAT);

  switch (step) {
    case FlashStep::Enter:
      return echo == echo_of(FlashStep::Enter) ? FlashOutcome{} : fail(KT_ERR_CPU2_REGISTER);
    case FlashStep::Announce: {
      if (echo != echo_of(FlashStep::Announce)) return fail(KT_ERR_CPU2_REGISTER);
      int64_t confirmed = 0;
      // The loader must repeat the announced size exactly.
      if (!read_number(fields.value, confirmed) || confirmed != size_sent)
        return fail(KT_ERR_GET_INVALID_FORMAT);
      return FlashOutcome{};
    }
    case FlashStep::Finish:
      return echo == echo_of(FlashStep::Finish) ? deliver(fields.value) : fail(KT_ERR_CPU2_REGISTER);
    case FlashStep::LastByte:
      // A last-byte finish answers as a plain finish, or as done without a value.
      if (echo == echo_of(FlashStep::Finish)) return deliver(fields.value);
      // Marked as a value, so flash_step does write -1 to the caller's variable.
      if (echo == kFlashEchoDone) return FlashOutcome{0, true, -1};
      return fail(KT_ERR_CPU2_REGISTER);
  }
  // Reached only when the step holds a number that is none of the enumerators, as a cast can
  // produce.
  return fail(KT_ERR_GET_INVALID_FORMAT);
}

}  // namespace kt
