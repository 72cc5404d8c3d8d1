// Conversions between the camera's setting codes and what the window shows.
#pragma once

#include <QString>
#include <cstdint>

#include "adc_units.h"

// Gain in V/V of an ADC gain code (codes above 63 give values outside
// 1.0..6.0; the read-back path clamps them), offset in mV of a step count and
// the sign-magnitude offset word: shared with the command-line tool.
using adc_units::GainVoltsPerVolt;
using adc_units::OffsetMillivolts;
using adc_units::OffsetSteps;
using adc_units::OffsetWord;

// Gain read back from the camera, clamped to 1.0..6.0 as a 32-bit float.
float GainReadBack(uint16_t code);
QString GainLabel(double voltsPerVolt);  // "1.7339 V/V"

QString OffsetLabel(float millivolts);  // "-6.0 mV"

// Exposure field text as a signed 32-bit decimal number, 10000 when it is
// none, kept as the unsigned value that is sent ("-1" gives 4294967295).
uint32_t ExposureFromText(const QString &text);
