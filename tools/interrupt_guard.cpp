// SPDX-License-Identifier: LGPL-2.1-or-later
#include "interrupt_guard.h"

namespace cli {
namespace {

// While an InterruptGuard lives, the first SIGINT or SIGTERM is kept in this one flag, shared by
// the whole process, for callers to poll.
volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int signal) {
  if (interrupted == 0) interrupted = signal;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  // Cleared before the handlers go in, so a signal right after is not lost.
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

bool InterruptGuard::Interrupted() { return interrupted != 0; }

int InterruptGuard::Signal() { return interrupted; }

}  // namespace cli
