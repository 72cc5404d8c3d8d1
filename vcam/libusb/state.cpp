/*
 * Holds the process-wide record of API misuse, open handles and reordered devices behind one
 * mutex. state() builds the object on its first call, which also reads the environment, and later
 * calls return the same one. Each locking method takes the mutex itself and calls nothing that
 * would take it again, so these methods may be used while the events mutex is held.
 */
#include "state.h"

#include <cstdio>
#include <cstdlib>

#include "no_destructor.h"

namespace vcam {

State::State() {
  const char *trace_env = std::getenv("VCAM_TRACE");
  trace = trace_env ? std::atoi(trace_env) : 0;
  configure_from_environment(bus);
}

State &state() {
  static NoDestructor<State> instance;
  return *instance;
}

void State::misuse(const std::string &what) {
  {
    std::lock_guard lock(mutex_);
    ++misuse_count_;
    last_misuse_ = what;
  }
  // Printed after the mutex is released, so a slow stderr holds up no other caller.
  std::fprintf(stderr, "vcam: misuse: %s\n", what.c_str());
}

int State::misuse_count() {
  std::lock_guard lock(mutex_);
  return misuse_count_;
}

std::string State::last_misuse() {
  std::lock_guard lock(mutex_);
  return last_misuse_;
}

void State::clear_misuse() {
  std::lock_guard lock(mutex_);
  misuse_count_ = 0;
  last_misuse_.clear();
}

void State::handle_opened(const libusb_device_handle *h) {
  std::lock_guard lock(mutex_);
  handles_.insert(h);
}

void State::handle_closed(const libusb_device_handle *h) {
  std::lock_guard lock(mutex_);
  handles_.erase(h);
}

// Compares the pointer and never reads through it, so a handle that is already freed can be asked
// about.
bool State::handle_open(const libusb_device_handle *h) {
  std::lock_guard lock(mutex_);
  return handles_.count(h) != 0;
}

void State::set_reordered(int device_id, bool enabled) {
  std::lock_guard lock(mutex_);
  if (enabled)
    reordered_.insert(device_id);
  else
    reordered_.erase(device_id);
}

bool State::reordered(int device_id) {
  std::lock_guard lock(mutex_);
  return reordered_.count(device_id) != 0;
}

void State::clear_reordered() {
  std::lock_guard lock(mutex_);
  reordered_.clear();
}

}  // namespace vcam
