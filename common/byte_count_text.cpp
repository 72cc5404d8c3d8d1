// SPDX-License-Identifier: LGPL-2.1-or-later
#include "byte_count_text.h"

#include "decimal_text.h"

namespace byte_count_text {
namespace {

// Picks the largest unit that the count exceeds and prints the quotient with two decimals.
constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = 1024000;
constexpr int64_t kGiga = 1024000000;

std::string Scaled(int64_t bytes, int64_t unit, const char *suffix) {
  return decimal_text::Fixed(static_cast<double>(bytes) / static_cast<double>(unit), 2) + suffix;
}

}  // namespace

std::string FormatSize(int64_t bytes) {
  // Strictly greater, from the largest unit down: 1024 stays "1024 Bytes" and 1025 becomes "1.00
  // KB"; zero and negative counts fall through to plain bytes.
  if (bytes > kGiga) return Scaled(bytes, kGiga, " GB");
  if (bytes > kMega) return Scaled(bytes, kMega, " MB");
  if (bytes > kKilo) return Scaled(bytes, kKilo, " KB");
  return std::to_string(bytes) + " Bytes";
}

}  // namespace byte_count_text
