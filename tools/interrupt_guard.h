// SPDX-License-Identifier: LGPL-2.1-or-later
// Ctrl-C (SIGINT) and SIGTERM during a grab end the collection early instead
// of the program, so the camera is stopped and the frames are written.
#pragma once

#include <csignal>

namespace cli {

class InterruptGuard {
 public:
  InterruptGuard();   // installs the handlers
  ~InterruptGuard();  // restores the previous ones
  InterruptGuard(const InterruptGuard &) = delete;
  InterruptGuard &operator=(const InterruptGuard &) = delete;

  static bool Interrupted();

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

}  // namespace cli
