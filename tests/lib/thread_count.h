// Threads and file descriptors of this process, to show that nothing the
// library started is left behind.
#pragma once

#include <filesystem>

namespace libtest {

inline int entries_in(const char *folder) {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

inline int thread_count() { return entries_in("/proc/self/task"); }
inline int fd_count() { return entries_in("/proc/self/fd"); }

}  // namespace libtest
