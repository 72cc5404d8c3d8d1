// Dark subtraction, transmittance and absorbance, with saturated pixels
// flagged and a reference that is not above the dark giving NaN, counted.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "corrections.h"

namespace {

using namespace spectra;

// Runs Process over small hand-made spectra and compares its values, its count of undefined pixels
// and its saturation flags with results worked out by hand. The sample, the dark and the reference
// go in as separate vectors of equal length, and position ties them together: pixel i of each
// gives value i of the result. The first test sends the same five pixels through four quantities,
// so the rows of its table can be read against each other. The last one takes the names through
// QuantityName and ParseQuantity and back.
TEST(Corrections, EachQuantityPixelByPixel) {
  const std::vector<double> sample = {1100, 600, 65535, 1000, 1000};
  const std::vector<double> dark = {100, 100, 100, 100, 1000};
  // Pixel 0 gives (1100 - 100) / (2100 - 100) = 50 %, an absorbance of log10(2). Pixels 3 and 4
  // have a reference equal to their dark, so the ratio would divide by zero.
  const std::vector<double> reference = {2100, 1100, 2100, 100, 1000};
  struct Row {
    Quantity q;
    std::vector<double> expected;  // NaN: undefined
    size_t undefined;
  };
  const double nan = std::nan("");
  const std::vector<Row> rows = {
      {Quantity::kCounts, {1100, 600, 65535, 1000, 1000}, 0},
      {Quantity::kDarkSubtracted, {1000, 500, 65435, 900, 0}, 0},
      {Quantity::kTransmittance, {50, 50, 65435.0 / 2000 * 100, nan, nan}, 2},
      {Quantity::kAbsorbance, {std::log10(2.0), std::log10(2.0), -std::log10(65435.0 / 2000), nan, nan}, 2},
  };
  for (const Row &row : rows) {
    const Processed out = Process(row.q, sample, dark, reference);
    ASSERT_EQ(out.values.size(), sample.size());
    for (size_t i = 0; i < sample.size(); ++i) {
      // NaN is near no number, itself included, so undefined pixels need a check of their own.
      if (std::isnan(row.expected[i]))
        EXPECT_TRUE(std::isnan(out.values[i])) << QuantityName(row.q) << " " << i;
      else
        EXPECT_NEAR(out.values[i], row.expected[i], 1e-9) << QuantityName(row.q) << " " << i;
    }
    EXPECT_EQ(out.undefined_count, row.undefined) << QuantityName(row.q);
    // The saturated sample pixel is flagged, whatever is computed from it.
    EXPECT_EQ(out.saturated, (std::vector<uint8_t>{0, 0, 1, 0, 0})) << QuantityName(row.q);
    EXPECT_EQ(out.saturated_count, 1u);
  }
}

TEST(Corrections, NoLightThroughTheSampleHasNoAbsorbance) {
  // Here the reference is good, 1000 above the dark, and the sample is what fails: less the dark
  // it is 0 and -10, and neither has a finite logarithm.
  const std::vector<double> sample = {100, 90}, dark = {100, 100}, reference = {1100, 1100};
  const Processed out = Process(Quantity::kAbsorbance, sample, dark, reference);
  EXPECT_TRUE(std::isnan(out.values[0]));
  EXPECT_TRUE(std::isnan(out.values[1]));
  EXPECT_EQ(out.undefined_count, 2u);
}

TEST(Corrections, QuantityNames) {
  for (Quantity q :
       {Quantity::kCounts, Quantity::kDarkSubtracted, Quantity::kTransmittance, Quantity::kAbsorbance}) {
    Quantity back{};
    ASSERT_TRUE(ParseQuantity(QuantityName(q), back));
    EXPECT_EQ(back, q);
  }
  Quantity q{};
  EXPECT_FALSE(ParseQuantity("ratio", q));
  EXPECT_STREQ(QuantityUnit(Quantity::kAbsorbance), "AU");
  EXPECT_STREQ(QuantityUnit(Quantity::kTransmittance), "%");
}

}  // namespace
