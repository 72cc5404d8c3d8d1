// SPDX-License-Identifier: LGPL-2.1-or-later
#include "arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli_errors.h"

namespace cli {
namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Gives 0 to 15, or -1 for a character that is no hex digit; ParseHex and ParseHexBytes both test
// for the negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole of `text` as a finite number; nothing for any other text.
std::optional<double> FiniteNumber(std::string_view text) {
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  char *end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The empty text needs its own test, since strtod then stops at the terminator just as after a
  // full match. The isfinite test refuses "inf" and "nan", which strtod accepts, and numbers too
  // large for a double.
  if (copy.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

Arguments::Arguments(std::vector<std::string> words) : words_(std::move(words)) {}

bool Arguments::AtOption() const {
  if (Empty()) return false;
  const std::string &word = words_[next_];
  // A lone "-" is too short to be an option and so counts as a value.
  if (word.size() < 2 || word[0] != '-') return false;
  // A negative number is a value ("--offset -5"), not an option.
  return !(word[1] >= '0' && word[1] <= '9');
}

std::string Arguments::TakeWord(std::string_view what) {
  if (Empty()) throw UsageError("missing " + std::string(what));
  return words_[next_++];
}

// Call only after AtOption() has returned true: the next word is read without a test for the end.
std::string Arguments::TakeOption() {
  std::string word = words_[next_++];
  // Drops a value the previous option was given but nobody took, so that it cannot pass to this
  // option.
  inlineValue_.reset();
  if (word.starts_with("--")) {
    const auto equals = word.find('=');
    if (equals != std::string::npos) {
      // Copied out before the word is cut at the "=". "--gain=10" has it at position 6, which
      // leaves "--gain" and the value "10". "--gain=" stores an empty value, which still counts as
      // given. Short options are not split.
      inlineValue_ = word.substr(equals + 1);
      word.resize(equals);
    }
  }
  return word;
}

std::string Arguments::TakeValue(std::string_view option) {
  // The value after "=" comes first and is handed out once. Otherwise the next word is taken
  // whatever it looks like, even one starting with "-".
  if (inlineValue_) {
    std::string value = *inlineValue_;
    inlineValue_.reset();
    return value;
  }
  if (Empty()) throw UsageError("option " + std::string(option) + " needs a value");
  return words_[next_++];
}

void Arguments::ExpectEnd() const {
  if (!Empty()) throw UsageError("unexpected argument " + Quoted(words_[next_]));
}

int64_t ParseInteger(std::string_view text, int64_t min, int64_t max, std::string_view what) {
  const std::string copy(text);
  char *end = nullptr;
  // strtoll sets errno only on failure, so an ERANGE left by an earlier call would refuse a good
  // number.
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  // On overflow strtoll returns the nearest limit of its type, which could lie within [min, max];
  // only errno tells the two apart.
  if (copy.empty() || *end != '\0' || errno == ERANGE || value < min || value > max)
    throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not " + Quoted(text));
  return value;
}

uint32_t ParseHex(std::string_view text, uint32_t max, std::string_view what) {
  std::string_view digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  uint64_t value = 0;
  // Eight digits fill 32 bits, so an accepted value cannot overflow the 64-bit sum. Leading zeros
  // count too: nine digits are refused even when the number is small.
  bool ok = !digits.empty() && digits.size() <= 8;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) ok = false;
    // "1F" gives 1, then 1 * 16 + 15 = 31. A bad digit counts as 0 here, as ok already decides the
    // outcome.
    value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
  }
  if (!ok || value > max) {
    char limit[16];
    std::snprintf(limit, sizeof limit, "%X", max);
    throw UsageError(std::string(what) + " must be a hexadecimal number from 0 to " + limit + ", not " +
                     Quoted(text));
  }
  return static_cast<uint32_t>(value);
}

double ParseNumber(std::string_view text, std::string_view what) {
  const std::optional<double> value = FiniteNumber(text);
  if (!value) throw UsageError(std::string(what) + " must be a number, not " + Quoted(text));
  return *value;
}

double ParseSeconds(std::string_view text, std::string_view what) {
  const std::optional<double> value = FiniteNumber(text);
  if (!value || *value <= 0 || *value > 1e6)
    throw UsageError(std::string(what) + " must be a positive number of seconds, not " + Quoted(text));
  return *value;
}

std::vector<uint8_t> ParseHexBytes(std::string_view text, std::string_view what) {
  std::vector<uint8_t> bytes;
  // The first digit of a pair still waiting for its second, or -1 between pairs.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == ',') {
      // Leaves high set, so the test after the loop refuses the text: "0 a" fails, while "0a 1b"
      // passes.
      if (high >= 0) break;  // a separator inside a pair
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0)
      throw UsageError(std::string(what) + " holds " + Quoted(std::string(1, c)) +
                       ", which is no hexadecimal digit");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // Catches an odd number of digits, a split pair, and text that is empty or holds only
  // separators.
  if (high >= 0 || bytes.empty())
    throw UsageError(std::string(what) + " must be pairs of hexadecimal digits, not " + Quoted(text));
  return bytes;
}

}  // namespace cli
