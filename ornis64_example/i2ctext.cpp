/*
 * Turns the typed fields of the I2C page into numbers, and read bytes into one line of text. The
 * parsers report text they reject as nullopt.
 */
#include "i2ctext.h"

namespace {
std::optional<uint8_t> HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return static_cast<uint8_t>(u - u'0');
  if (u >= u'a' && u <= u'f') return static_cast<uint8_t>(u - u'a' + 10);
  if (u >= u'A' && u <= u'F') return static_cast<uint8_t>(u - u'A' + 10);
  return std::nullopt;
}
}  // namespace

std::optional<std::vector<uint8_t>> ParseI2cData(const QString &text) {
  std::vector<uint8_t> bytes;
  // Empty or one-character text never enters the loop and gives an empty vector, not nullopt.
  for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
    const auto high = HexDigit(text[i]);
    const auto low = HexDigit(text[i + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
  }
  return bytes;
}

std::optional<uint8_t> ParseI2cAddress(const QString &text) {
  const QString digits = text.trimmed();
  // At most 8 digits: a 32-bit number, as the field always held.
  if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (QChar c : digits) {
    const auto digit = HexDigit(c);
    if (!digit) return std::nullopt;
    // "140" grows as 0x1, 0x14, 0x140; eight digits exactly fill the 32 bits.
    value = value << 4 | *digit;
  }
  return static_cast<uint8_t>(value & 0xFF);
}

std::optional<uint16_t> ParseI2cCount(const QString &text) {
  bool ok = false;
  const int32_t value = text.trimmed().toInt(&ok, 10);
  // Empty text and numbers beyond 32 bits also fail here.
  if (!ok) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

QString I2cDataLine(const uint8_t *data, std::size_t count) {
  QString line;
  // Width 2 pads with 0, so byte 5 becomes "0x05 ".
  for (std::size_t i = 0; i < count; ++i)
    line += QStringLiteral("0x%1 ").arg(QString::number(data[i], 16).toUpper(), 2, QLatin1Char('0'));
  return line;
}
