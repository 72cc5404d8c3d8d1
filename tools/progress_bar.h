// SPDX-License-Identifier: LGPL-2.1-or-later
// A one-line progress bar on standard error, drawn only on a terminal.
#pragma once

#include <chrono>
#include <string>

namespace cli {

class ProgressBar {
 public:
  // Draws only when `enabled` (standard error is a terminal).
  explicit ProgressBar(bool enabled);
  ~ProgressBar();  // clears the line
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  // `fraction` 0..1 done and a short text after the bar; redraws at most
  // ten times a second.
  void Update(double fraction, const std::string &text);
  void Clear();

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// True when standard error is a terminal.
bool StderrIsTerminal();

}  // namespace cli
