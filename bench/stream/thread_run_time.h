// Time on a CPU of this process's threads of one name, in nanoseconds as the
// scheduler counts it (/proc/self/task/*/schedstat). A camera at a few
// hundred frames a second costs its threads about a percent of a core, a
// handful of the clock ticks that /proc's stat counts in; this is exact.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// Seconds run so far by the live threads named `name`.
inline double thread_run_seconds(const std::string &name) {
  double seconds = 0;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string task_name;
    if (!std::getline(comm, task_name) || task_name != name) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long run_ns = 0;
    if (schedstat >> run_ns) seconds += static_cast<double>(run_ns) / 1e9;
  }
  return seconds;
}
