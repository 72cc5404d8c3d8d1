// CPU time (user and system) of this process's threads, read from /proc.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Seconds used so far by the threads named `name`, or by the main thread
// when `name` is empty.
inline double thread_cpu_seconds(const std::string &name) {
  double seconds = 0;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (name.empty()) {
      if (task.path().filename() != std::to_string(getpid())) continue;
    } else {
      std::ifstream comm(task.path() / "comm");
      std::string task_name;
      if (!std::getline(comm, task_name) || task_name != name) continue;
    }
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the name in parentheses; utime and stime are the 14th
    // and 15th of the line, the 12th and 13th after it.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    seconds += static_cast<double>(utime + stime) / ticks;
  }
  return seconds;
}
