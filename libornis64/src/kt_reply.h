// Reading MCU2 reply texts: "<lead><echo>:<value>;" or "?...:<error>;".
// Pure functions over the received bytes; they never look past the view.
#pragma once

#include <cstdint>
#include <string_view>

namespace kt {

// The parts of a reply between its delimiters. Valid only when split_reply
// returned true.
struct ReplyFields {
  char first = 0;               // the leading character ('?' for an error reply)
  std::string_view echo;        // from the second character up to the first ':'
  std::string_view value;       // between the first ':' and the first ';'
};

// Finds the first ':' and the first ';'. False when either is missing or the
// ';' comes before the ':'.
bool split_reply(std::string_view reply, ReplyFields &fields);

// Reads a decimal number: optional blanks (space, tab), an optional sign,
// then at least one digit and nothing else. False for empty text, any other
// character, or a magnitude that does not fit a signed 64-bit value.
bool read_number(std::string_view text, int64_t &value);

}  // namespace kt
