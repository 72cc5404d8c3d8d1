// Threads and file descriptors of this process, to show that nothing the
// library started is left behind.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "thread_cpu.h"

namespace libtest {

inline int entries_in(const char *folder) {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Thread ids of the library's reader threads (it names them) alive in this
// process. Other threads (a sanitizer's own, for one) do not count.
inline std::vector<pid_t> reader_thread_ids() {
  std::vector<pid_t> ids;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "ornis64-reader")
      ids.push_back(std::stoi(task.path().filename()));
  }
  return ids;
}

inline int reader_threads() { return static_cast<int>(reader_thread_ids().size()); }

// CPU time (user and system) that the library's reader threads have used.
inline double reader_cpu_seconds() { return thread_cpu_seconds("ornis64-reader"); }

inline int fd_count() { return entries_in("/proc/self/fd"); }

}  // namespace libtest
