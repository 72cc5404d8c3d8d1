// The debug log: ORNIS64_DEBUG chooses which lines reach standard error,
// nothing is written while it is unset or 0, and a value that is not a level
// is taken sensibly (not a number: off; above 4: 4). The probe program does
// one of each logged thing; this reads what it wrote.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Runs the probe with ORNIS64_DEBUG set to `level` (null: unset) and returns
// its standard error; `status` receives its exit status.
std::string run_probe(const char *level, int &status) {
  std::vector<std::string> variables;
  for (char **variable = environ; *variable != nullptr; ++variable)
    if (std::strncmp(*variable, "ORNIS64_DEBUG=", 14) != 0) variables.emplace_back(*variable);
  if (level != nullptr) variables.push_back(std::string("ORNIS64_DEBUG=") + level);
  std::vector<char *> envp;
  for (std::string &variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  char program[] = ORNIS64_DEBUG_LOG_PROBE;
  char *argv[] = {program, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  if (spawned != 0) return "spawn failed";
  waitpid(child, &status, 0);
  return output;
}

struct Case {
  const char *name;
  const char *value;  // null: unset
  int level;          // the level in effect
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class DebugLog : public ::testing::TestWithParam<Case> {};

TEST_P(DebugLog, WritesTheLinesOfItsLevelAndNoOthers) {
  const Case &c = GetParam();
  int status = -1;
  const std::string output = run_probe(c.value, status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  if (c.level == 0) {
    // Also no line of another writer: a sanitizer would print its report.
    EXPECT_EQ(output, "");
    return;
  }
  // Every line is one of ours, whole, at a level that is on.
  static const char *const kLevels[] = {"error", "warning", "info", "debug"};
  const std::regex line(R"(ornis64: \[(error|warning|info|debug)\] [a-z-]+: .+)");
  bool seen[4] = {};
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    for (int i = 0; i < 4; ++i)
      if (match[1] == kLevels[i]) {
        EXPECT_LT(i, c.level) << text;
        seen[i] = true;
      }
  }
  for (int i = 0; i < c.level; ++i) EXPECT_TRUE(seen[i]) << "no " << kLevels[i] << " line in\n" << output;
  // The things the probe did, each at its level.
  const std::pair<int, const char *> kExpected[] = {
      {1, "[error] reader: transfer LIBUSB_TRANSFER_STALL, the stream has ended"},
      {2, "[warning] command: request 0x40 IN"},
      {2, "failed (LIBUSB_ERROR_TIMEOUT)"},
      {2, "[warning] reader: short transfer dropped (2048 of 4096 bytes)"},
      {3, "[info] hotplug: camera arrived"},
      {3, "[info] camera: opened"},
      {3, "[info] camera: closed"},
      {4, "[debug] reader: transfer completed, 4096 of 4096 bytes"},
  };
  for (const auto &[level, text] : kExpected)
    EXPECT_EQ(output.find(text) != std::string::npos, level <= c.level) << text << "\nin\n" << output;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Levels, DebugLog, ::testing::Values(
    Case{"Unset",     nullptr, 0},
    Case{"Zero",      "0",     0},
    Case{"Empty",     "",      0},
    Case{"Letter",    "x",     0},
    Case{"Trailing",  "2x",    0},
    Case{"Negative",  "-1",    0},
    Case{"Errors",    "1",     1},
    Case{"Warnings",  "2",     2},
    Case{"Info",      "3",     3},
    Case{"Transfers", "4",     4},
    Case{"AboveFour", "9",     4}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
