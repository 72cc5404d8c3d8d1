// The seeded random schedule of one camera: which fault comes next, with
// its numbers, and how long the camera streams before it. The same seed
// and camera give the same series of steps, so a failure can be replayed.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace soak {

enum class Fault {
  kShortTransfers,      // the next transfers end short
  kOverflowTransfers,   // the next transfers overflow
  kIoErrors,            // the next transfers fail with an I/O error
  kTimeout,             // a transfer never completes (the reader has no timeout)
  kStall,               // the endpoint halts until the next open clears it
  kUnplug,              // the camera leaves the bus now, and comes back
  kUnplugAtTransfer,    // the camera leaves the bus at a later transfer
  kDeviceBuffer,        // the camera's own buffer shrinks or grows
  kReorderCompletions,  // completions come back out of step, or in step again
  kConsumerPause,       // fast frames and nobody reads: rings fill, the camera drops
  kSettings,            // a setting changes while the camera runs
  kReopen,              // close and open again
};

struct Step {
  Fault fault = Fault::kShortTransfers;
  int after = 0;      // transfers before a bulk fault starts
  int count = 0;      // transfers it lasts
  int value = 0;      // fault-specific: frames of buffer, a pause in ms, which setting
  int choice = 0;     // fault-specific: the new setting's value as a choice
  int stream_ms = 0;  // streaming before this step
};

class FaultSchedule {
 public:
  FaultSchedule(uint64_t seed, int camera_index);
  Step Next();

 private:
  std::mt19937_64 random_;
};

std::string Describe(const Step &step);

}  // namespace soak
