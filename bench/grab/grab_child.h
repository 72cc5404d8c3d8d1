// `ornis64 grab` free running at the ILX554B's fastest exposure on the
// virtual camera, run as a child process: its exit status and peak memory.
// ORNIS64_TOOL and VCAM_RUN are the build's tool and vcam-run.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace bench_grab {

constexpr const char *kFastestExposureUs = "1053";

struct ChildRun {
  int status = -1;  // exit status; -1 when it did not run or did not exit
  long peak_kb = 0;
};

// Grabs for `seconds` into every file of `outputs`; standard error goes to
// `error_log` when one is given.
inline ChildRun RunGrab(const std::vector<std::string> &outputs, double seconds,
                        const char *error_log = nullptr) {
  std::vector<std::string> args = {VCAM_RUN,           ORNIS64_TOOL, "grab",
                                   "--mode",           "free",       "--exposure",
                                   kFastestExposureUs, "--seconds",  std::to_string(seconds)};
  for (const std::string &output : outputs) {
    args.push_back("-o");
    args.push_back(output);
  }
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (error_log != nullptr)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.peak_kb = usage.ru_maxrss;
  return run;
}

}  // namespace bench_grab
