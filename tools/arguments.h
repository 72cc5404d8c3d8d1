// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading the command line: options with values and typed numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The words after the subcommand, taken from the front one by one.
// Options take their value as the next word or after "=" ("--gain=10").
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words);

  bool Empty() const { return next_ >= words_.size(); }
  // True when the next word is an option ("-x", "--xyz"), not a value or "-".
  bool AtOption() const;
  // The next word, taken.
  std::string TakeWord(std::string_view what);
  // The next option's name ("--gain" from "--gain=10"); its value is kept for
  // TakeValue.
  std::string TakeOption();
  // The value of the option just taken.
  std::string TakeValue(std::string_view option);
  // Fails when words are left over.
  void ExpectEnd() const;

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
  std::optional<std::string> inlineValue_;
};

// Decimal integer within [min, max]; UsageError naming `what` otherwise.
int64_t ParseInteger(std::string_view text, int64_t min, int64_t max, std::string_view what);
// Hexadecimal integer (with or without "0x") within [0, max].
uint32_t ParseHex(std::string_view text, uint32_t max, std::string_view what);
// Any finite decimal number ("-1e-6", "404.656").
double ParseNumber(std::string_view text, std::string_view what);
// Positive decimal number of seconds.
double ParseSeconds(std::string_view text, std::string_view what);
// Hex bytes as pairs of digits, optionally separated by blanks, ':' or ','
// ("0A1B", "0a 1b", "0a:1b").
std::vector<uint8_t> ParseHexBytes(std::string_view text, std::string_view what);

}  // namespace cli
