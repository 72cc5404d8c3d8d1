/*
 * Looks up sensor heads in a fixed table. parse_sensor_type() turns text into a type code, trying
 * the names first and then a number. A numeric code need not be in the table, so find_sensor() has
 * to tell whether it is known.
 */
#include "sensor_catalogue.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace vcam {
namespace {

// Rows fill SensorInfo by position. The array size must match the row count: with a row too few, a
// zeroed entry would answer to type 0 and to an empty name.
constexpr std::array<SensorInfo, 11> kSensors{{
    {0x1000, "ILX554B", 1053, 2100000000u, 2048, 0x00D8, 0x00C0, 31, 0x0172},
    {0x1001, "ILX553B", 1312, 1020000000u, 2048, 0x00D8, 0x00C0, 18, 0},
    {0x1002, "ILX751B", 3, 2100000000u, 2048, 0x00D8, 0x00C0, 0, 0},
    {0x1003, "TSL201R", 33, 100000u, 64, 0x00C8, 0x00C0, 0, 0},
    {0x1004, "TCD1304", 10, 4260000000u, 3648, 0x00C8, 0x00C0, 0, 0},
    {0x1005, "TSL1402R", 140, 100000u, 256, 0x00C8, 0x00C0, 0, 0},
    {0x1006, "S12443", 20, 4260000000u, 2048, 0x00C8, 0x00C0, 0, 0},
    {0x1007, "S11108", 27, 4260000000u, 2048, 0x00C8, 0x00C0, 0, 0},
    {0x1008, "S11639-01", 27, 4260000000u, 2048, 0x00C8, 0x00C0, 0, 0},
    {0x1009, "S11638", 27, 4260000000u, 2048, 0x00C8, 0x00C0, 0, 0},
    {0x100A, "S12706", 27, 4260000000u, 512, 0x00C8, 0x00C0, 0, 0},
}};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because toupper() is undefined for negative char values.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::optional<SensorInfo> find_sensor(uint16_t type) {
  for (const auto &s : kSensors)
    if (s.type == type) return s;
  return std::nullopt;
}

std::optional<uint16_t> parse_sensor_type(std::string_view text) {
  for (const auto &s : kSensors)
    if (same_ignoring_case(s.name, text)) return s.type;
  int base = 10;
  // from_chars() does not accept a prefix itself. A bare "0x" stays decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up, so "12ab" is refused, as are empty text and 65536.
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace vcam
