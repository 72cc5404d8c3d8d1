// Threads and file descriptors of this process, to show that nothing the
// library started is left behind.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "thread_cpu.h"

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
inline double reader_cpu_seconds() { return thread_cpu_seconds("ornis64-reader"); }

inline int fd_count() { return entries_in("/proc/self/fd"); }

}  // namespace libtest
