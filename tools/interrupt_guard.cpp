// SPDX-License-Identifier: LGPL-2.1-or-later
#include "interrupt_guard.h"

#include <atomic>

namespace cli {
namespace {

// Set by the handler on whichever thread the signal lands, read by the
// threads that collect or watch: a lock-free atomic, which a handler may
// touch and which other threads see.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
  int none = 0;
  interrupted.compare_exchange_strong(none, signal);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  interrupted.store(0);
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

bool InterruptGuard::Interrupted() { return interrupted.load() != 0; }

int InterruptGuard::Signal() { return interrupted.load(); }

}  // namespace cli
