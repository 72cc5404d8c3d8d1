// Threads and file descriptors of this process, to show that nothing the
// library started is left behind.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace libtest {

inline int entries_in(const char *folder) {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Reader threads of the library (it names them), alive in this process.
// Other threads (a sanitizer's own, for one) do not count.
inline int reader_threads() {
  int count = 0;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "ornis64-reader") ++count;
  }
  return count;
}

// CPU time (user and system) that the library's reader threads have used.
inline double reader_cpu_seconds() {
  double seconds = 0;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "ornis64-reader") continue;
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

inline int fd_count() { return entries_in("/proc/self/fd"); }

}  // namespace libtest
