#include "state.h"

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

}  // namespace vcam
