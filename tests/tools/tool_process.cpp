// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs the tool as a child process through the VCAM_RUN launcher and returns its exit status with
// the text of both output streams. Runs within a test program share one temporary folder, which is
// also the child's working directory, so a relative name in the arguments and ToolPath() of that
// name mean the same file. Files stay there between runs, while the captured output is overwritten
// by the next run, so runs must follow one another. A signal can be sent once a named file appears
// in the folder.
extern char **environ;

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Removes the folder when the test program ends.
struct TempFolder {
  std::string path;
  TempFolder() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "ornis64-tool-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Matches part of a name, so a temporary file whose name contains the wanted one counts as well.
bool FolderHolds(const std::string &namePart) {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(ToolFolder(), error))
    if (entry.path().filename().string().find(namePart) != std::string::npos) return true;
  return false;
}

}  // namespace

const std::string &ToolFolder() {
  static const TempFolder folder;
  return folder.path;
}

std::string ToolPath(const std::string &name) { return ToolFolder() + "/" + name; }

std::string Describe(const ToolRun &run) {
  return "exit " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

ToolRun RunTool(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                const RunOptions &options) {
  const std::string outPath = options.stdoutPath.empty() ? ToolFolder() + "/stdout.txt" : options.stdoutPath;
  const std::string errPath = ToolFolder() + "/stderr.txt";

  std::vector<std::string> argStore = {VCAM_RUN, ORNIS64_TOOL};
  if (options.fileSizeLimit > 0)
    argStore.insert(argStore.begin(),
                    {"/usr/bin/prlimit", "--fsize=" + std::to_string(options.fileSizeLimit)});
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers refer to the strings in argStore, which must not change from here until the child
  // is started.
  for (std::string &arg : argStore) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The parent's environment without VCAM_ variables, then the test's own.
  std::vector<std::string> envStore;
  for (char **entry = environ; *entry != nullptr; ++entry)
    if (std::string_view(*entry).substr(0, 5) != "VCAM_") envStore.emplace_back(*entry);
  for (const auto &[name, value] : env) envStore.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (std::string &entry : envStore) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The program is started after this change of folder, so a relative launcher path would be
  // looked up in the temporary folder.
  posix_spawn_file_actions_addchdir_np(&actions, ToolFolder().c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argStore[0]);

  if (options.signal != 0) {
    // The file shows that the tool is past its start-up and has taken over
    // the signal; give up waiting when the child ended before.
    int wstatus = 0;
    for (int i = 0; i < 6000 && !FolderHolds(options.waitFor); ++i) {
      // A successful wait also reaps the child, so neither the kill nor the final wait may follow.
      if (waitpid(pid, &wstatus, WNOHANG) == pid) throw std::runtime_error("the tool ended early");
      usleep(10000);
    }
    usleep(static_cast<useconds_t>(options.signalDelay * 1e6));
    kill(pid, options.signal);
  }

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  ToolRun run;
  // A child killed by a signal gives -1, so 130 means that it exited with that status itself.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // Reading back a device such as /dev/full would never end, so out stays empty for a caller's own
  // path.
  if (options.stdoutPath.empty()) run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}
