// The virtual camera's process-wide state, built on first use by whichever
// libusb_* or vcam_* function runs first, and never torn down.
#pragma once

#include <atomic>

#include "../model/bus.h"
#include "wire_log.h"

namespace vcam {

struct State {
  State();
  Bus bus;
  WireLog log;
  int trace = 0;  // VCAM_TRACE: 1 control transfers to stderr, 2 also bulk transfers
  std::atomic<int> contexts{0};
  std::atomic<int> device_refs{0};
};

State &state();

}  // namespace vcam
