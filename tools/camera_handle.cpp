// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera_handle.h"

#include "cli_errors.h"
#include "open_failure.h"

namespace cli {

CameraHandle::CameraHandle(const std::optional<std::string> &serial, int32_t index) {
  const int32_t opened =
      serial ? ornis64_open(serial->c_str(), &camera_) : ornis64_open_index(index, &camera_);
  CheckOpen(opened, serial);
  const int32_t read = ornis64_get_info(camera_, &info_);
  if (read != 0) {
    // The destructor does not run when a constructor throws, so the open camera has to be closed
    // here.
    ornis64_close(camera_);
    throw Failure(ResultText("GET INFO", read));
  }
}

// Runs only for a fully constructed handle, whose camera was opened and its info read.
CameraHandle::~CameraHandle() { ornis64_close(camera_); }

}  // namespace cli
