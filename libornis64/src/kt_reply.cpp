#include "kt_reply.h"

#include <limits>

namespace kt {

bool split_reply(std::string_view reply, ReplyFields &fields) {
  const size_t colon = reply.find(':');
  const size_t semicolon = reply.find(';');
  if (colon == std::string_view::npos || semicolon == std::string_view::npos || semicolon < colon)
    return false;
  fields.first = reply[0];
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
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace kt
