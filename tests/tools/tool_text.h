// SPDX-License-Identifier: GPL-3.0-or-later
// Taking the tool's text output apart.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Knows no quoting. An empty field in the middle is kept, an empty last one is lost: "a,,b," gives
// three.
inline std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

inline bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}
