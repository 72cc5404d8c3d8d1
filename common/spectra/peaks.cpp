// SPDX-License-Identifier: LGPL-2.1-or-later
#include "peaks.h"

#include <algorithm>
#include <cmath>

namespace spectra {
namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The background under the lines: the lowest value within `half` pixels,
// smoothed by a mean over the same window, which follows a slow continuum
// but not a line narrower than the window.
std::vector<double> Background(std::span<const double> s, size_t half) {
  const size_t n = s.size();
  std::vector<double> low(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t a = i > half ? i - half : 0;
    const size_t b = std::min(n, i + half + 1);
    low[i] = *std::min_element(s.begin() + static_cast<std::ptrdiff_t>(a),
                               s.begin() + static_cast<std::ptrdiff_t>(b));
  }
  std::vector<double> prefix(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + low[i];
  std::vector<double> smooth(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t a = i > half ? i - half : 0;
    const size_t b = std::min(n, i + half + 1);
    smooth[i] = (prefix[b] - prefix[a]) / static_cast<double>(b - a);
  }
  return smooth;
}

// Noise from the differences of neighbours (robust against the lines):
// the median absolute difference, scaled to a standard deviation.
double Noise(std::span<const double> s) {
  std::vector<double> d;
  d.reserve(s.size());
  for (size_t i = 1; i < s.size(); ++i) d.push_back(std::abs(s[i] - s[i - 1]));
  return Median(std::move(d)) / (0.6745 * std::sqrt(2.0));
}

// Noise of the pixels a..b, from second differences (a line's curvature is
// far below the noise there), scaled to a standard deviation of the
// smoothed spectrum (five pixels averaged).
double NoiseAround(std::span<const double> s, size_t a, size_t b) {
  std::vector<double> d;
  for (size_t k = std::max<size_t>(a, 1); k + 1 < s.size() && k <= b; ++k)
    d.push_back(std::abs(s[k - 1] - 2 * s[k] + s[k + 1]));
  return Median(std::move(d)) / (0.6745 * std::sqrt(6.0) * std::sqrt(5.0));
}

}  // namespace

std::vector<Peak> FindPeaks(std::span<const double> spectrum, double min_relative) {
  const size_t n = spectrum.size();
  std::vector<Peak> peaks;
  if (n < 5) return peaks;
  const std::vector<double> background = Background(spectrum, std::max<size_t>(8, n / 40));
  std::vector<double> signal(n);
  for (size_t i = 0; i < n; ++i) signal[i] = spectrum[i] - background[i];
  const double noise = Noise(spectrum);
  // How far the smoothed spectrum may rise on the way down a flank before it
  // counts as the dip to a neighbouring line rather than noise. The noise
  // measured over the whole spectrum is mostly that of its dark parts; a
  // bright line has more (shot noise), so the noise around the line and
  // the line's own height set floors too.
  const double dark_rise = 4.0 * noise;
  const double tallest = *std::max_element(signal.begin(), signal.end());
  const double threshold = std::max(5.0 * noise, min_relative * tallest);
  if (!(tallest > threshold)) return peaks;

  // Maxima of a lightly smoothed copy, kept when they stand out from their
  // surroundings by the threshold (their prominence: height above the
  // higher of the lowest points between them and a higher point on either
  // side). A wiggle of noise on a line's flank has almost none.
  std::vector<double> smooth(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t lo = i >= 2 ? i - 2 : 0, hi = std::min(n - 1, i + 2);
    double sum = 0;
    for (size_t k = lo; k <= hi; ++k) sum += signal[k];
    smooth[i] = sum / static_cast<double>(hi - lo + 1);
  }
  auto prominence = [&](size_t i) {
    double left_low = smooth[i], right_low = smooth[i];
    size_t k = i;
    while (k > 0 && smooth[k - 1] <= smooth[i]) left_low = std::min(left_low, smooth[--k]);
    if (k == 0) left_low = std::min(left_low, smooth[0]);
    k = i;
    while (k + 1 < n && smooth[k + 1] <= smooth[i]) right_low = std::min(right_low, smooth[++k]);
    return smooth[i] - std::max(left_low, right_low);
  };
  for (size_t i = 1; i + 1 < n; ++i) {
    if (!(smooth[i] > smooth[i - 1] && smooth[i] >= smooth[i + 1] && smooth[i] > threshold)) continue;
    if (prominence(i) < threshold) continue;
    // The line's half-height top on the smoothed copy, for the reach of its
    // background.
    size_t a = i, b = i;
    while (a > 0 && smooth[a - 1] > smooth[i] / 2) --a;
    while (b + 1 < n && smooth[b + 1] > smooth[i] / 2) ++b;
    // The line's own background: a straight line between its feet, where
    // the spectrum stops falling on either side (at most three widths out),
    // so that a sloping continuum under it does not pull its centre.
    const size_t reach = 3 * (b - a + 2);
    size_t left = a, right = b;
    const double rise = std::max({dark_rise, 4.0 * NoiseAround(spectrum, a, b), 0.05 * smooth[i]});
    while (left > 0 && a - left < reach && smooth[left - 1] <= smooth[left] + rise) --left;
    while (right + 1 < n && right - b < reach && smooth[right + 1] <= smooth[right] + rise) ++right;
    const auto foot = [&](size_t k) {
      const size_t lo = k > 0 ? k - 1 : k, hi = std::min(n - 1, k + 1);
      double sum = 0;
      for (size_t j = lo; j <= hi; ++j) sum += spectrum[j];
      return sum / static_cast<double>(hi - lo + 1);
    };
    const double left_level = foot(left), right_level = foot(right);
    const auto local = [&](size_t k) {
      const double f = right > left ? static_cast<double>(k - left) / static_cast<double>(right - left) : 0.5;
      return spectrum[k] - (left_level + f * (right_level - left_level));
    };
    size_t top = i;
    for (size_t k = i >= 2 ? i - 2 : 0; k <= std::min(n - 1, i + 2); ++k)
      if (local(k) > local(top)) top = k;
    const double height = local(top);
    if (!(height > threshold / 2)) continue;
    // Its top half, stopping at a dip (the flank of a neighbouring line).
    const double half = height / 2.0;
    a = b = top;
    while (a > left && local(a - 1) > half && smooth[a - 1] <= smooth[a] + rise) --a;
    while (b < right && local(b + 1) > half && smooth[b + 1] <= smooth[b] + rise) ++b;

    double sum = 0.0, moment = 0.0;
    for (size_t k = a; k <= b; ++k) {
      const double w = local(k) - half;
      sum += w;
      moment += w * static_cast<double>(k);
    }
    if (!(sum > 0)) continue;
    // Where the profile crosses half height, between the pixels either side;
    // a Gaussian's full width there is 2.355 standard deviations.
    auto crossing = [&](size_t inside, size_t outside) {
      const double drop = local(inside) - local(outside);
      const double f = drop > 0 ? (local(inside) - half) / drop : 0.5;
      return static_cast<double>(inside) + (static_cast<double>(outside) - static_cast<double>(inside)) * f;
    };
    const double from = a > 0 ? crossing(a, a - 1) : static_cast<double>(a);
    const double to = b + 1 < n ? crossing(b, b + 1) : static_cast<double>(b);
    peaks.push_back({moment / sum, height, std::max(0.5, to - from) / 2.355});
  }
  return peaks;
}

}  // namespace spectra
