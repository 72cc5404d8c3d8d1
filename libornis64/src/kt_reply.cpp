/*
 * Turns a reply text into a register value or a result code. read_register_reply has split_reply
 * cut the text at its delimiters, then lets read_number check each field it uses. The fields are
 * views into the caller's reply, so they last only as long as its bytes.
 */
#include "kt_reply.h"

#include <limits>

#include "ornis64.h"
#include "protocol.h"

namespace kt {

bool split_reply(std::string_view reply, ReplyFields &fields) {
  const size_t colon = reply.find(kFieldSeparator);
  const size_t semicolon = reply.find(kReplyEnd);
  if (colon == std::string_view::npos || semicolon == std::string_view::npos || semicolon < colon)
    return false;
  // Safe to index: a colon was found, so the reply is not empty.
  fields.first = reply[0];
  // With the colon at position 0 there is no echo, and first holds the colon itself.
  fields.echo = colon >= 1 ? reply.substr(1, colon - 1) : std::string_view();
  fields.value = reply.substr(colon + 1, semicolon - colon - 1);
  return true;
}

bool read_number(std::string_view text, int64_t &value) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == text.size()) return false;
  // The magnitude may reach 2^63 for the most negative value.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the magnitude cannot wrap. With the positive limit
    // 9223372036854775807, a magnitude of 922337203685477580 still accepts the digit 7 but refuses
    // 8.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negated while unsigned, because 2^63 has no positive signed counterpart to negate.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

int32_t device_error_code(int64_t n) {
  // Unsigned arithmetic wraps where signed could overflow; n = 5 gives -10155.
  const uint32_t wrapped = static_cast<uint32_t>(KT_ERR_CPU2_BASE) - static_cast<uint32_t>(n);
  return static_cast<int32_t>(wrapped);
}

int32_t read_register_reply(std::string_view reply, uint8_t reg, uint32_t &value) {
  ReplyFields fields;
  if (!split_reply(reply, fields)) return KT_ERR_GET_INVALID_FORMAT;
  int64_t number = 0;
  // An error reply is decoded before the echo is looked at, so its echo need not be a number.
  if (fields.first == kErrorLead) {
    if (!read_number(fields.value, number)) return KT_ERR_GET_INVALID_FORMAT;
    return device_error_code(number);
  }
  if (!read_number(fields.echo, number)) return KT_ERR_GET_INVALID_FORMAT;
  if (number != reg) return KT_ERR_CPU2_REGISTER;
  if (!read_number(fields.value, number)) return KT_ERR_GET_INVALID_FORMAT;
  value = static_cast<uint32_t>(number);
  return 0;
}

}  // namespace kt
