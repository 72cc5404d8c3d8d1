// SPDX-License-Identifier: LGPL-2.1-or-later
// Ctrl-C (SIGINT) and SIGTERM during a grab end the collection early instead
// of the program, so the camera is stopped and the frames are written; the
// tool then exits with 128 + the signal's number, as a shell reports it.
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
  // The signal that arrived first (SIGINT or SIGTERM), 0 when none did.
  static int Signal();

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

}  // namespace cli
