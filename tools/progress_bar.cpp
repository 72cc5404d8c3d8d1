// SPDX-License-Identifier: LGPL-2.1-or-later
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {
// Paints one status line on standard error in place: Update returns to the line start, overwrites
// the bar and erases any leftover text, and Clear wipes it when work ends.
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}  // namespace

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Update(double fraction, const std::string &text) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw and a fraction of 1.0 or more skip the interval, so a finished bar is not left
  // short.
  if (drawn_ && now - lastDraw_ < kRedrawInterval && fraction < 1.0) return;
  lastDraw_ = now;
  // Truncated: 0.99 gives 29 of 30 marks and 99%, so the last mark waits for 1.0.
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kBarWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::fprintf(stderr, "\r[%s] %3d%% %s\x1b[K", bar.c_str(),
               static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100), text.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace cli
