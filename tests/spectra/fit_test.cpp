// Polynomial fits, peak centres and line matching on spectra made here, where
// the truth is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lamp_lines.h"
#include "peaks.h"
#include "polynomial.h"
#include "wavelength_fit.h"

namespace {

using namespace spectra;

// Builds spectra, peaks and pairs from a known polynomial and checks that the fitting code gives
// that polynomial back. The tests follow the steps of a calibration: FitPolynomial alone,
// FindPeaks on synthetic Gaussians from Lines, then FitLampPeaks on ideal peaks from PeaksOf,
// which skips peak finding so that a failure points at the matching. FitPairs and the parser of
// lamp line files are tested on literal input. Nothing is random or shared between tests, so each
// result repeats exactly.
TEST(Polynomial, FitRecoversEachOrderExactlyOnPixelIndices) {
  // Coefficients of the size a dispersion has: the fifth power of a pixel
  // index reaches 1e18, so a fit in plain powers would lose them.
  const std::vector<std::vector<double>> truths = {{350.0, 0.25},
                                                   {340.0, 0.26, -2e-5},
                                                   {345.0, 0.27, -2e-5, 3e-9},
                                                   {345.0, 0.27, -2e-5, 3e-9, -4e-13},
                                                   {345.0, 0.27, -2e-5, 3e-9, -4e-13, 2e-17}};
  for (const auto &c : truths) {
    const Polynomial truth{c};
    std::vector<double> x, y;
    // Fourteen points, from pixel 100 to 3350. The check below runs from 0 to 3600, so it also
    // covers extrapolation past both ends.
    for (double p = 100; p < 3600; p += 250) {
      x.push_back(p);
      y.push_back(truth(p));
    }
    auto fit = FitPolynomial(x, y, truth.order());
    ASSERT_TRUE(fit) << truth.order();
    for (double p = 0; p < 3648; p += 100)
      EXPECT_NEAR((*fit)(p), truth(p), 1e-7) << "order " << truth.order();
  }
}

TEST(Polynomial, TooFewOrCoincidentPointsGiveNoFit) {
  const std::vector<double> two = {1, 2}, same = {5, 5, 5};
  // Three ways to have no fit: two points for the three coefficients of order 2, x and y of
  // different lengths, and three points that share one x and so fix no slope.
  EXPECT_FALSE(FitPolynomial(two, two, 2));
  EXPECT_FALSE(FitPolynomial(same, two, 1));
  EXPECT_FALSE(FitPolynomial(same, std::vector<double>{1, 2, 3}, 1));
}

// Gaussian lines at fractional centres on a sloping background, with a
// little deterministic ripple standing in for noise.
std::vector<double> Lines(size_t n, const std::vector<std::pair<double, double>> &centres_heights,
                          double sigma) {
  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i) {
    // The background climbs by about 409 counts over 2048 pixels and the ripple swings by 3, so a
    // height comes out right only when it is measured above the background near the peak.
    s[i] = 1000.0 + 0.2 * static_cast<double>(i) + 3.0 * std::sin(static_cast<double>(i) * 1.7);
    for (auto [c, h] : centres_heights)
      s[i] += h * std::exp(-0.5 * std::pow((static_cast<double>(i) - c) / sigma, 2));
  }
  return s;
}

TEST(Peaks, CentresToAFractionOfAPixel) {
  const std::vector<std::pair<double, double>> truth = {
      {100.3, 5000}, {400.75, 20000}, {1500.5, 800}, {1900.1, 12000}};
  const auto peaks = FindPeaks(Lines(2048, truth, 3.0));
  ASSERT_EQ(peaks.size(), truth.size());
  // Peaks are compared by index, so this relies on FindPeaks returning them by rising pixel, the
  // order in which truth is listed.
  for (size_t k = 0; k < truth.size(); ++k) {
    EXPECT_NEAR(peaks[k].pixel, truth[k].first, 0.05);
    EXPECT_NEAR(peaks[k].height, truth[k].second, 0.05 * truth[k].second);
    EXPECT_NEAR(peaks[k].width, 3.0, 0.5);
  }
}

TEST(Peaks, NoiseAloneAndWeakBumpsAreNoLines) {
  EXPECT_TRUE(FindPeaks(Lines(2048, {}, 3.0)).empty());
  // A bump of one percent of the tallest line is below the default floor.
  const auto peaks = FindPeaks(Lines(2048, {{500, 50000}, {1200, 300}}, 3.0));
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].pixel, 500, 0.05);
}

// Peaks where `dispersion` puts the lamp's lines on a sensor of `pixels`.
std::vector<Peak> PeaksOf(const std::vector<LampLine> &lines, const Polynomial &dispersion, size_t pixels) {
  // Gives the peaks in the order of the lines, not of the pixels: with a falling dispersion and
  // lines listed by rising wavelength, the pixels go down.
  std::vector<Peak> peaks;
  for (const LampLine &line : lines) {
    // Invert the dispersion by bisection (it is monotonic over the sensor).
    double lo = 0, hi = static_cast<double>(pixels) - 1;
    // Tells the bisection which half to keep, so that one loop serves both directions of
    // dispersion.
    const bool rising = dispersion(hi) > dispersion(lo);
    // A line beyond either end of the sensor has no pixel; without this skip the bisection would
    // settle on an edge and make a false peak there.
    if (line.nm < std::min(dispersion(lo), dispersion(hi)) ||
        line.nm > std::max(dispersion(lo), dispersion(hi)))
      continue;
    // Sixty halvings shrink a range of 2047 pixels to below the resolution of a double, so lo is
    // as exact as it can be.
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      ((dispersion(mid) < line.nm) == rising ? lo : hi) = mid;
    }
    peaks.push_back({lo, 1000 * line.intensity, 3.0});
  }
  return peaks;
}

TEST(WavelengthFit, MatchesLinesWithoutKnowingTheDispersionOrItsDirection) {
  const auto lines = KnownLampLines("hg-ar");
  const Polynomial rising{{345.0, 0.27, -2e-5, 3e-9}};
  const Polynomial falling{{860.0, -0.25, 1e-5}};
  // Over 2048 pixels the first runs from 345 up to about 840 nm, the second from 860 down to about
  // 390 nm.
  for (const Polynomial &truth : {rising, falling}) {
    auto peaks = PeaksOf(lines, truth, 2048);
    // One peak that is no line of the lamp (stray light).
    peaks.push_back({1234.0, 700, 3.0});
    const WavelengthFit fit = FitLampPeaks(peaks, lines, 2048);
    ASSERT_TRUE(fit.ok()) << fit.error;
    EXPECT_GE(fit.lines.size(), 12u);
    for (double p = 0; p < 2048; p += 64) EXPECT_NEAR(fit.polynomial(p), truth(p), 0.01) << p;
  }
}

TEST(WavelengthFit, OrderIsTheLowestTheLinesNeed) {
  const auto lines = KnownLampLines("hg-ar");
  EXPECT_EQ(FitLampPeaks(PeaksOf(lines, Polynomial{{350.0, 0.25}}, 2048), lines, 2048).polynomial.order(), 1);
  EXPECT_EQ(
      FitLampPeaks(PeaksOf(lines, Polynomial{{340.0, 0.27, -2e-5}}, 2048), lines, 2048).polynomial.order(),
      2);
}

TEST(WavelengthFit, RefusesTooFewLinesAndAPoorFit) {
  const auto lines = KnownLampLines("fluorescent");
  const Polynomial truth{{350.0, 0.25}};
  // The two lines fall near pixels 343.3 and 784.3. Two points would fix a straight line, but the
  // lamp fit must refuse to rest on so few.
  auto two = PeaksOf({{435.833, 1}, {546.074, 1}}, truth, 2048);
  WavelengthFit fit = FitLampPeaks(two, lines, 2048);
  EXPECT_NE(fit.error.find("only"), std::string::npos) << fit.error;

  // Pairs the user got wrong: one is 3 nm off.
  const std::vector<std::pair<double, double>> pairs = {
      {219.0, 404.656}, {343.0, 435.833}, {784.0, 546.074}, {1046.0, 615.0}};
  // By 350 + 0.25 p the first three pairs agree within 0.1 nm, while pixel 1046 belongs at 611.5
  // nm and not at 615.
  fit = FitPairs(pairs, 2048);
  EXPECT_NE(fit.error.find("poor"), std::string::npos) << fit.error;
  // The pairs stay in the result although the fit is refused, so a caller can still show their
  // residuals.
  EXPECT_EQ(fit.lines.size(), 4u);
}

TEST(WavelengthFit, PairsGiveTheLineThroughThem) {
  const std::vector<std::pair<double, double>> pairs = {{100.0, 375.0}, {1100.0, 625.0}};
  // The slope is (625 - 375) / (1100 - 100) = 0.25 nm a pixel and the start 375 - 25 = 350 nm,
  // hence 850 nm at pixel 2000. A single pair, tried last, fixes no slope.
  const WavelengthFit fit = FitPairs(pairs, 2048);
  ASSERT_TRUE(fit.ok()) << fit.error;
  EXPECT_NEAR(fit.polynomial(0), 350.0, 1e-9);
  EXPECT_NEAR(fit.polynomial(2000), 850.0, 1e-9);
  EXPECT_FALSE(FitPairs(std::vector<std::pair<double, double>>{{1.0, 400.0}}, 2048).ok());
}

TEST(LampLines, FileFormatAndItsErrors) {
  std::string error;
  // The comment line and the blank line give no entry, and 640.225 has no intensity of its own, so
  // it takes 1.0.
  auto lines = ParseLampLines("# neon\n585.249 1.0\n\n640.225   # strong\n703.241 0.5\n", error);
  ASSERT_EQ(lines.size(), 3u) << error;
  EXPECT_DOUBLE_EQ(lines[1].nm, 640.225);
  EXPECT_DOUBLE_EQ(lines[1].intensity, 1.0);
  EXPECT_DOUBLE_EQ(lines[2].intensity, 0.5);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"585.2\nabc\n", "line 2: 'abc' is not a wavelength in nm"},
      {"585.2 x\n", "line 1: 'x' is not a relative intensity"},
      {"585.2 1 2\n", "line 1: expected a wavelength and an optional intensity, found more"},
      {"-5\n", "line 1: '-5' is not a wavelength in nm"},
      {"# nothing\n", "no lines in the file"},
  };
  for (const auto &[text, message] : bad) {
    EXPECT_TRUE(ParseLampLines(text, error).empty());
    // Compared whole, as the text is what the user sees. Lines count from 1, and error is reused,
    // so each call has to replace the message before it.
    EXPECT_EQ(error, message);
  }
}

}  // namespace
