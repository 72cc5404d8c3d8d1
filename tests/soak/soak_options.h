// The soak's command line: --minutes N (may be a fraction; default 10) and
// --seed S (default: from the clock; always printed).
#pragma once

#include <cstdint>

namespace soak {

struct SoakOptions {
  double minutes = 10;
  uint64_t seed = 0;
};

// False, with a message on stderr, for arguments it does not know.
bool ParseOptions(int argc, char **argv, SoakOptions &options);

}  // namespace soak
