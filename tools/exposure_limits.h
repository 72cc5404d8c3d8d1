// SPDX-License-Identifier: LGPL-2.1-or-later
// The exposure (integration time) a sensor accepts, from the library's
// sensor catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

struct ExposureLimits {
  uint32_t minUs = 0;
  uint32_t maxUs = 0;
};

// None for a sensor type the catalogue does not know.
std::optional<ExposureLimits> ExposureLimitsOf(uint16_t sensorType);
// "1053..2100000000 µs"
std::string ExposureRangeText(const ExposureLimits &limits);
// Throws ValueError ("exposure must be 1053..2100000000 µs for ILX554B") when
// `us` lies outside the limits of a known sensor.
void CheckExposure(uint16_t sensorType, uint32_t us);
// Throws for a result of setting the exposure other than 0: ValueError
// with the range for a value the camera refused, else Failure.
void CheckExposureResult(uint16_t sensorType, int32_t result);
// Sends the exposure; a value the camera refuses is reported with the range.
void SetExposure(uint16_t sensorType, uint32_t us, uint32_t timeoutMs);

}  // namespace cli
