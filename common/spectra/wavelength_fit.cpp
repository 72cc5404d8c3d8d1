// SPDX-License-Identifier: LGPL-2.1-or-later
#include "wavelength_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace spectra {
namespace {

// Caps the order whatever FitOptions asks for: Finish and FitLampPeaks both clamp max_order to
// 1..5.
constexpr int kMaxOrder = 5;
// Bounds the search in FitLampPeaks, which tries each pair of peaks against each ordered pair of
// lines: 16 peaks make 120 pairs, and with 20 lines (380 ordered pairs) that is 45600 starting
// models.
constexpr size_t kStrongestPeaks = 16;

struct Point {
  double pixel;
  double nm;
};

// Residual per degree of freedom, so that orders can be compared fairly: 5 points at order 2
// divide by 2, not 5. The floor of 1 avoids dividing by zero when the curve passes through all its
// points.
double Rms(const Polynomial &p, std::span<const Point> points, int order) {
  double sum = 0.0;
  for (const Point &q : points) sum += std::pow(p(q.pixel) - q.nm, 2);
  const double free = static_cast<double>(points.size()) - order - 1;
  return std::sqrt(sum / std::max(1.0, free));
}

std::optional<Polynomial> Fit(std::span<const Point> points, int order) {
  std::vector<double> x, y;
  for (const Point &q : points) {
    x.push_back(q.pixel);
    y.push_back(q.nm);
  }
  return FitPolynomial(x, y, order);
}

// The order the points ask for: the lowest whose residuals a higher order
// does not halve, or that already places the lines to a twentieth of a pixel
// (more would fit the centres' own errors and swing at the sensor's ends).
// At least one point more than unknowns is kept, so that the residual says
// something.
std::optional<std::pair<Polynomial, int>> FitChoosingOrder(std::span<const Point> points, int max_order,
                                                           double good_enough_nm) {
  // Three points allow only a straight line, five allow a cubic. Order 1 is fitted first
  // regardless of this bound.
  const int usable = std::min(max_order, static_cast<int>(points.size()) - 2);
  auto best = Fit(points, 1);
  if (!best) return std::nullopt;
  int order = 1;
  double rms = Rms(*best, points, 1);
  for (int k = 2; k <= usable; ++k) {
    auto candidate = Fit(points, k);
    if (!candidate) break;
    const double r = Rms(*candidate, points, k);
    // Compared with the best order so far, not the one just below. From 0.40 nm at order 1, an
    // order 2 at 0.25 is passed over, yet an order 3 at 0.15 still wins, being under 0.20.
    if (rms > good_enough_nm && r < 0.5 * rms) {
      best = candidate;
      order = k;
      rms = r;
    }
  }
  return std::pair{*best, order};
}

// Lines that another line lies closer to than `separation_nm`.
std::vector<LampLine> Separable(std::span<const LampLine> lines, double separation_nm) {
  std::vector<LampLine> sorted(lines.begin(), lines.end());
  std::sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.nm < b.nm; });
  std::vector<LampLine> kept;
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Neighbours are looked up in the full sorted list, not in `kept`, so both lines of a close
    // pair go: of 404.7, 407.8, 435.8 and 546.1 with a separation of 5, only the last two stay.
    // Lines exactly the separation apart are kept.
    const bool near_before = i > 0 && sorted[i].nm - sorted[i - 1].nm < separation_nm;
    const bool near_after = i + 1 < sorted.size() && sorted[i + 1].nm - sorted[i].nm < separation_nm;
    if (!near_before && !near_after) kept.push_back(sorted[i]);
  }
  return kept;
}

// Each peak to the nearest line within `tolerance` nm of the model, each
// line to one peak at most (the nearest).
std::vector<Point> Match(const Polynomial &model, std::span<const Peak> peaks,
                         std::span<const LampLine> lines, double tolerance) {
  std::vector<std::optional<std::pair<double, double>>> taken(lines.size());  // (distance, pixel)
  for (const Peak &peak : peaks) {
    const double nm = model(peak.pixel);
    size_t nearest = lines.size();
    // Starting at the tolerance with a strict comparison means a line exactly that far away does
    // not match.
    double distance = tolerance;
    for (size_t k = 0; k < lines.size(); ++k) {
      const double d = std::abs(lines[k].nm - nm);
      if (d < distance) {
        distance = d;
        nearest = k;
      }
    }
    if (nearest == lines.size()) continue;
    // A peak that loses its line to a nearer one is dropped, not offered its second choice. On a
    // tie the earlier peak stays.
    if (!taken[nearest] || distance < taken[nearest]->first) taken[nearest] = std::pair{distance, peak.pixel};
  }
  std::vector<Point> points;
  for (size_t k = 0; k < lines.size(); ++k)
    if (taken[k]) points.push_back({taken[k]->second, lines[k].nm});
  // Grow compares successive match lists element by element, so they need a fixed order.
  std::sort(points.begin(), points.end(), [](auto &a, auto &b) { return a.pixel < b.pixel; });
  return points;
}

// Needs at least one peak. For an even count it takes the upper of the two middle widths.
double MedianWidth(std::span<const Peak> peaks) {
  std::vector<double> widths;
  for (const Peak &p : peaks) widths.push_back(p.width);
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2),
                   widths.end());
  return widths[widths.size() / 2];
}

struct Candidate {
  std::vector<Point> points;
  double rms = 0.0;
  // More matched lines win first, and the residual only breaks ties, since a candidate with few
  // points can fit them closely by chance.
  bool better_than(const Candidate &other) const {
    if (points.size() != other.points.size()) return points.size() > other.points.size();
    return rms < other.rms;
  }
};

// From a model through two points: match, refit with the order the matches
// allow, and again, until the matches settle.
Candidate Grow(Polynomial model, std::span<const Peak> peaks, std::span<const LampLine> lines,
               double tolerance, int max_order) {
  Candidate result;
  for (int round = 0; round < 10; ++round) {
    std::vector<Point> points = Match(model, peaks, lines, tolerance);
    if (points.size() < 2) return {};
    // Three points give order 1, four give 2, up to max_order. That must be at least 1, or the
    // clamp's bounds would cross.
    const int order = std::clamp(static_cast<int>(points.size()) - 2, 1, max_order);
    auto fitted = Fit(points, order);
    if (!fitted) return {};
    // Must be tested before `points` is moved into the result. If matches keep changing, the loop
    // ends after ten rounds with the last fit.
    const bool settled = points.size() == result.points.size() &&
                         std::equal(points.begin(), points.end(), result.points.begin(),
                                    [](auto &a, auto &b) { return a.pixel == b.pixel && a.nm == b.nm; });
    model = *fitted;
    result.points = std::move(points);
    result.rms = Rms(model, result.points, order);
    if (settled) break;
  }
  return result;
}

// Chooses the final order and judges the fit. With too few or degenerate points only the error is
// set; a poor fit keeps its polynomial and lines beside the error.
WavelengthFit Finish(std::span<const Point> points, size_t pixels, const FitOptions &options) {
  WavelengthFit fit;
  const int max_order = std::clamp(options.max_order, 1, kMaxOrder);
  if (points.size() < 3) {
    char text[160];
    std::snprintf(text, sizeof text, "only %zu lines could be matched; at least 3 are needed", points.size());
    fit.error = text;
    return fit;
  }
  // A first line through the points gives the size of a pixel in nm.
  const auto first = Fit(points, 1);
  const double nm_per_pixel = first ? std::abs(first->coefficients[1]) : 0.0;
  auto chosen = FitChoosingOrder(points, max_order, 0.05 * nm_per_pixel);
  if (!chosen) {
    fit.error = "the lines do not determine a polynomial (several at the same pixel)";
    return fit;
  }
  fit.polynomial = chosen->first;
  double sum = 0.0;
  for (const Point &q : points) {
    fit.lines.push_back({q.pixel, q.nm, fit.polynomial(q.pixel)});
    sum += std::pow(fit.lines.back().residual_nm(), 2);
  }
  // A plain mean over the points, unlike Rms, which divides by the degrees of freedom.
  fit.rms_nm = std::sqrt(sum / static_cast<double>(points.size()));
  const double span = std::abs(fit.polynomial(static_cast<double>(pixels) - 1) - fit.polynomial(0));
  // Without a limit from the options, half the average pixel: 1023.5 nm across 2048 pixels is 0.5
  // nm each, so the limit is 0.25 nm.
  const double limit =
      options.max_rms_nm > 0 ? options.max_rms_nm : 0.5 * span / std::max<double>(1, pixels - 1.0);
  // Written as a negation so that a NaN residual also counts as poor.
  if (!(fit.rms_nm <= limit)) {
    char text[160];
    std::snprintf(text, sizeof text, "the fit is poor: RMS %.3f nm, more than %.3f nm", fit.rms_nm, limit);
    fit.error = text;
  }
  return fit;
}

}  // namespace

WavelengthFit FitLampPeaks(std::span<const Peak> all_peaks, std::span<const LampLine> lines, size_t pixels,
                           const FitOptions &options) {
  std::vector<Peak> peaks(all_peaks.begin(), all_peaks.end());
  if (peaks.size() < 3 || pixels < 2) return Finish({}, pixels, options);
  std::sort(peaks.begin(), peaks.end(), [](auto &a, auto &b) { return a.height > b.height; });
  if (peaks.size() > kStrongestPeaks) peaks.resize(kStrongestPeaks);
  // Back in pixel order, so the slope's sign comes from the lines alone. As both (a, b) and (b, a)
  // are tried, wavelengths may rise or fall along the sensor.
  std::sort(peaks.begin(), peaks.end(), [](auto &a, auto &b) { return a.pixel < b.pixel; });
  const double width_px = MedianWidth(peaks);
  const int max_order = std::clamp(options.max_order, 1, kMaxOrder);
  const double last = static_cast<double>(pixels) - 1;

  Candidate best;
  for (size_t i = 0; i < peaks.size(); ++i)
    for (size_t j = i + 1; j < peaks.size(); ++j)
      for (size_t a = 0; a < lines.size(); ++a)
        for (size_t b = 0; b < lines.size(); ++b) {
          if (a == b) continue;
          const double slope = (lines[b].nm - lines[a].nm) / (peaks[j].pixel - peaks[i].pixel);
          // A grating spreads between 0.005 and 10 nm over a pixel, and the
          // sensor sees between 150 and 2500 nm.
          if (std::abs(slope) < 0.005 || std::abs(slope) > 10) continue;
          // Peaks at 100 and 500 taken as 400 and 600 nm give slope 0.5 and intercept 350. Being
          // straight, the model has its extremes at the sensor's ends.
          const Polynomial model{{lines[a].nm - slope * peaks[i].pixel, slope}};
          const double lo = std::min(model(0), model(last)), hi = std::max(model(0), model(last));
          if (lo < 150 || hi > 2500) continue;
          // Lines that would merge into one peak at this dispersion, or
          // pull each other's centres.
          const std::vector<LampLine> separable = Separable(lines, 4.0 * width_px * std::abs(slope));
          // Peak widths are in pixels, so the slope converts them to nm: a width of 2 at 0.5 nm
          // per pixel gives 4 nm. Narrower peaks still get 8 pixels of reach, as the straight
          // model ignores curvature.
          const double tolerance = std::max(4.0 * width_px, 8.0) * std::abs(slope);
          Candidate c = Grow(model, peaks, separable, tolerance, max_order);
          // Two points always fit a line exactly and prove nothing, so three are required.
          if (c.points.size() >= 3 && c.better_than(best)) best = std::move(c);
        }
  // Grow uses the highest order its matches allow; Finish chooses again and may settle on a lower
  // one.
  return Finish(best.points, pixels, options);
}

WavelengthFit FitLampSpectrum(std::span<const double> spectrum, std::span<const LampLine> lines,
                              const FitOptions &options) {
  const std::vector<Peak> peaks = FindPeaks(spectrum);
  return FitLampPeaks(peaks, lines, spectrum.size(), options);
}

// The pairs are taken as given, with no matching or dropping. Exactly two bypass Finish, which
// demands three, and get a straight line with no residual check.
WavelengthFit FitPairs(std::span<const std::pair<double, double>> pairs, size_t pixels,
                       const FitOptions &options) {
  std::vector<Point> points;
  for (const auto &[pixel, nm] : pairs) points.push_back({pixel, nm});
  if (points.size() == 2) {
    WavelengthFit fit;
    auto line = Fit(points, 1);
    if (!line) {
      fit.error = "the two pairs are at the same pixel";
      return fit;
    }
    fit.polynomial = *line;
    // The line passes through both points, so the given nm stands as the fitted value too.
    for (const Point &q : points) fit.lines.push_back({q.pixel, q.nm, q.nm});
    return fit;
  }
  if (points.size() < 2) {
    WavelengthFit fit;
    fit.error = "at least two pixel:nm pairs are needed";
    return fit;
  }
  return Finish(points, pixels, options);
}

}  // namespace spectra
