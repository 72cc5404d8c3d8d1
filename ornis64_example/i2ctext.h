// Texts of the I2C page: what the user types and the lines read data become.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Data text as consecutive pairs of hexadecimal digits without separators
// ("0A1b2" gives 0A 1B; a last single character is ignored). None when a
// pair is not two hexadecimal digits.
std::optional<std::vector<uint8_t>> ParseI2cData(const QString &text);
// Slave address text as a hexadecimal number; its low 8 bits ("140" gives 0x40).
std::optional<uint8_t> ParseI2cAddress(const QString &text);
// Read count text as a signed 32-bit decimal number; its low 16 bits
// ("65537" gives 1, "-1" gives 65535).
std::optional<uint16_t> ParseI2cCount(const QString &text);

// "0x12 0xAB 0x00 " for the bytes 12 AB 00.
QString I2cDataLine(const uint8_t *data, std::size_t count);
