// SPDX-License-Identifier: LGPL-2.1-or-later
// One camera opened through the camera API, closed again when destroyed.
#pragma once

#include <ornis64.h>

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

class CameraHandle {
 public:
  // By serial number, else by index of `ornis64 list`. Throws Failure
  // (open_failure.h) when the camera cannot be opened.
  CameraHandle(const std::optional<std::string> &serial, int32_t index);
  ~CameraHandle();
  CameraHandle(const CameraHandle &) = delete;
  CameraHandle &operator=(const CameraHandle &) = delete;

  ornis64_camera *Get() const { return camera_; }
  const ornis64_info &Info() const { return info_; }

 private:
  ornis64_camera *camera_ = nullptr;
  ornis64_info info_{};
};

}  // namespace cli
