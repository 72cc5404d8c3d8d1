#include "process_sample.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace soak {
namespace {

int EntriesIn(const char *folder) {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

int64_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

}  // namespace

ProcessSample SampleProcess() {
  ProcessSample sample;
  sample.rss_kb = ResidentKb();
  sample.threads = EntriesIn("/proc/self/task");
  // The directory listing holds one descriptor of its own while it runs.
  sample.fds = EntriesIn("/proc/self/fd") - 1;
  return sample;
}

}  // namespace soak
