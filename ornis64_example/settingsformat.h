// Conversions between the camera's setting codes and what the window shows.
#pragma once

#include <QString>
#include <cstdint>

// Gain in V/V of an ADC gain code: 1.0 at code 0, 6.0 at code 63. Codes above
// 63 give values outside that range; the read-back path clamps them.
double GainVoltsPerVolt(uint16_t code);
// Gain read back from the camera, clamped to 1.0..6.0 as a 32-bit float.
float GainReadBack(uint16_t code);
QString GainLabel(double voltsPerVolt);  // "1.7339 V/V"

// Offset in mV of a signed step count: 1.2 mV a step, held within +-300 mV.
float OffsetMillivolts(int steps);
// Sign-magnitude word of a step count: bits 0-7 magnitude, bit 8 negative.
uint16_t OffsetWord(int steps);
// Step count of a sign-magnitude word; bits 9-15 are ignored.
int OffsetSteps(uint16_t word);
QString OffsetLabel(float millivolts);  // "-6.0 mV"

// Exposure field text as a signed 32-bit decimal number, 10000 when it is
// none, kept as the unsigned value that is sent ("-1" gives 4294967295).
uint32_t ExposureFromText(const QString &text);

// Human-readable byte count: "1024 Bytes", "1.00 KB", "2.00 MB", "2.10 GB",
// with K = 1024 and M = 1,024,000.
QString FormatByteCount(int32_t size);
