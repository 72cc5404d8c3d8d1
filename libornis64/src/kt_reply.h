// Reading MCU2 reply texts: "<lead><echo>:<value>;" or "?...:<error>;".
// Pure functions over the received bytes; they never look past the view.
#pragma once

#include <cstdint>
#include <string_view>

namespace kt {

// The parts of a reply between its delimiters (protocol.h names them).
// Valid only when split_reply returned true.
struct ReplyFields {
  char first = 0;          // the leading character ('?' for an error reply)
  std::string_view echo;   // from the second character up to the first ':'
  std::string_view value;  // between the first ':' and the first ';'
};

// Finds the first separator ':' and the first end ';'. False when either is
// missing or the end comes before the separator.
bool split_reply(std::string_view reply, ReplyFields &fields);

// Reads a decimal number: optional blanks (space, tab), an optional sign,
// then at least one digit and nothing else. False for empty text, any other
// character, or a magnitude that does not fit a signed 64-bit value.
bool read_number(std::string_view text, int64_t &value);

// Device error number n (from an error reply or the status register) as a
// result code: -10150 - n in 32-bit two's complement.
int32_t device_error_code(int64_t n);

// Reads a register reply to a get of `reg`: stores the value's low 32 bits
// and returns 0, or returns KT_ERR_GET_INVALID_FORMAT, KT_ERR_CPU2_REGISTER
// for another register's echo, or the device error code of an error reply.
// `value` is written only on success.
int32_t read_register_reply(std::string_view reply, uint8_t reg, uint32_t &value);

}  // namespace kt
