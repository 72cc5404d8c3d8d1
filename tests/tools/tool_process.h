// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the ornis64 tool as a child process on the virtual camera.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ToolRun {
  int status = -1;  // exit status; -1 when the child did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// How the child is run beyond its arguments.
struct RunOptions {
  std::string stdoutPath;  // where standard output goes; empty: captured in `out`
  // Sent once a file in ToolFolder() whose name contains `waitFor` exists
  // (an output's temporary file counts) and `signalDelay` seconds more have
  // passed; 0: none.
  int signal = 0;
  std::string waitFor;
  double signalDelay = 0.5;
  // The child's file-size limit in bytes (prlimit --fsize); 0: none.
  long fileSizeLimit = 0;
};

// `ornis64 ARGS...` under vcam-run, with `env` added to the environment
// (for example {"VCAM_CAMERAS", "2"}). The working folder is a fresh
// temporary folder, returned by ToolFolder().
ToolRun RunTool(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
                const RunOptions &options = {});

// A temporary folder for output files, removed at exit.
const std::string &ToolFolder();
// ToolFolder()/name
std::string ToolPath(const std::string &name);

// Exit status, standard output and standard error, for failure messages.
std::string Describe(const ToolRun &run);
