// SPDX-License-Identifier: GPL-3.0-or-later
// Reading back what the tool wrote into its folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tool_process.h"

// The lines of ToolFolder()/name.
inline std::vector<std::string> FileLines(const std::string &name) {
  std::ifstream in(ToolPath(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names in a folder.
inline std::set<std::string> FolderEntries(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}
