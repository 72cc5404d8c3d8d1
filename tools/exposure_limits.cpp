// SPDX-License-Identifier: LGPL-2.1-or-later
#include "exposure_limits.h"

#include <ornis64.h>

#include "cli_errors.h"

namespace cli {
namespace {

// Callers must already hold limits, so this is used only for sensors the catalogue knows.
std::string RangeMessage(uint16_t sensorType, const ExposureLimits &limits) {
  return "exposure must be " + ExposureRangeText(limits) + " for " + ls_getsensorname(sensorType);
}

}  // namespace

std::optional<ExposureLimits> ExposureLimitsOf(uint16_t sensorType) {
  ExposureLimits limits;
  // The catalogue call fills both limits and returns 0 on success; any other result discards them.
  if (ls_getminmaxtime(sensorType, &limits.minUs, &limits.maxUs) != 0) return std::nullopt;
  return limits;
}

std::string ExposureRangeText(const ExposureLimits &limits) {
  std::string text = std::to_string(limits.minUs);
  text += "..";
  text += std::to_string(limits.maxUs);
  text += " µs";
  return text;
}

void CheckExposure(uint16_t sensorType, uint32_t us) {
  const auto limits = ExposureLimitsOf(sensorType);
  // Both ends are allowed: with 1053 as the minimum, 1053 passes and 1052 throws. A sensor without
  // known limits passes here and leaves the decision to the camera.
  if (limits && (us < limits->minUs || us > limits->maxUs))
    throw ValueError(RangeMessage(sensorType, *limits));
}

void CheckExposureResult(uint16_t sensorType, int32_t result) {
  // The camera may know limits the catalogue does not (a sensor it reports
  // wrongly, say); its refusal still gets the range we know.
  if (result == KT_ERR_CPU2_SET_CMD_VALUE || result == KT_ERR_EXPOSURE_RANGE) {
    if (const auto limits = ExposureLimitsOf(sensorType))
      throw ValueError(RangeMessage(sensorType, *limits) + " (" + ResultText("SET INT TIME", result) + ")");
  }
  // Also reached by a refused value when the sensor has no known limits, so that refusal is
  // reported without a range.
  Check(result, "SET INT TIME");
}

void SetExposure(uint16_t sensorType, uint32_t us, uint32_t timeoutMs) {
  // Checked first, so a value outside known limits is never sent.
  CheckExposure(sensorType, us);
  CheckExposureResult(sensorType, ls_setinttime(us, timeoutMs));
}

}  // namespace cli
