/*
 * Turns a seed and a camera index into an endless series of fault steps by weighted draws from one
 * table, which also supplies the wording for the log. The generator's state is the only thing that
 * changes between calls to Next, so the position in the series depends on the number of draws
 * made.
 */
#include "fault_schedule.h"

#include <array>

namespace soak {
namespace {

struct Weighted {
  Fault fault;
  // Relative to the sum of all rows, now 84: settings changes come up in 18 of 84 draws on
  // average.
  int weight;
  const char *name;
};

// clang-format off
constexpr std::array<Weighted, 12> kFaults = {{
    {Fault::kShortTransfers,    12, "short transfers"},
    {Fault::kOverflowTransfers, 10, "overflowing transfers"},
    {Fault::kIoErrors,           8, "I/O errors"},
    {Fault::kTimeout,            4, "a transfer that times out"},
    {Fault::kStall,              4, "stall"},
    {Fault::kUnplug,             4, "unplug and replug"},
    {Fault::kUnplugAtTransfer,   3, "unplug at a transfer"},
    {Fault::kDeviceBuffer,       6, "device buffer size"},
    {Fault::kReorderCompletions, 4, "completions out of step (odd value) or in step"},
    {Fault::kConsumerPause,      5, "consumer pause with fast frames"},
    {Fault::kSettings,          18, "settings change while running"},
    {Fault::kReopen,             6, "close and reopen"},
}};
// clang-format on

int Uniform(std::mt19937_64 &random, int low, int high) {
  // Drawn by hand, not by a distribution, so that the series is the same
  // with every standard library.
  return low + static_cast<int>(random() % static_cast<uint64_t>(high - low + 1));
}

}  // namespace

FaultSchedule::FaultSchedule(uint64_t seed, int camera_index)
    : random_(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(camera_index) + 1) {}

Step FaultSchedule::Next() {
  int total = 0;
  for (const Weighted &w : kFaults) total += w.weight;
  int pick = Uniform(random_, 0, total - 1);
  Step step;
  // Walks the table, taking off each weight passed. A pick of 25 becomes 13, then 3, which is
  // below 8 and selects I/O errors.
  for (const Weighted &w : kFaults) {
    if (pick < w.weight) {
      step.fault = w.fault;
      break;
    }
    pick -= w.weight;
  }
  // Every number is drawn whether or not the fault uses it; adding, removing or reordering a draw
  // changes the series of existing seeds.
  step.after = Uniform(random_, 0, 40);
  step.count = Uniform(random_, 1, 4);
  step.value = Uniform(random_, 0, 1000);
  step.choice = Uniform(random_, 0, 1000);
  step.stream_ms = Uniform(random_, 150, 1500);
  return step;
}

std::string Describe(const Step &step) {
  for (const Weighted &w : kFaults)
    if (w.fault == step.fault)
      return std::string(w.name) + " (after " + std::to_string(step.after) + ", count " +
             std::to_string(step.count) + ", value " + std::to_string(step.value) + ", choice " +
             std::to_string(step.choice) + ")";
  return "?";
}

}  // namespace soak
