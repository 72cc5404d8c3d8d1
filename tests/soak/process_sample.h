// What the process holds: resident memory, threads and open descriptors,
// read from /proc/self.
#pragma once

#include <cstdint>

namespace soak {

struct ProcessSample {
  int64_t rss_kb = 0;
  int threads = 0;
  int fds = 0;
};

ProcessSample SampleProcess();

}  // namespace soak
