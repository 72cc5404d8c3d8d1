// What the settings do to the pixel values.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "adc.h"
#include "pixel_source.h"

namespace {

using namespace vcam;

// Renders synthetic frames and checks how integration time, gain, offset and input range show up
// in the 16-bit pixel values. The render helper starts a new source with the same seed each time,
// so two results differ by their settings and not by the seed. Mean and peak then reduce a frame
// to one number for comparison. The ADC test covers the step before: how register words become
// gain, offset and range.
std::vector<int> render(const Exposure &e, size_t pixels = 2048) {
  PixelSource source(42);
  std::vector<uint8_t> frame(2 * pixels);
  source.render(frame, e);
  std::vector<int> values(pixels);
  // Each pixel is two bytes, low byte first.
  for (size_t i = 0; i < pixels; ++i) values[i] = frame[2 * i] | frame[2 * i + 1] << 8;
  return values;
}

double mean(const std::vector<int> &v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}
// Needs at least one value; an empty vector has no maximum to read.
int peak(const std::vector<int> &v) { return *std::max_element(v.begin(), v.end()); }

TEST(Pixels, SettingsScaleAndShiftTheSignal) {
  const Exposure base{0.005, 1.0, 0.0, 4.0};
  const auto reference = render(base);
  // Volts become counts through the input range, 65535 being full scale.
  const double dark_counts = PixelSource::kDarkVolts / 4.0 * 65535;
  const int dark_pixel = *std::min_element(reference.begin(), reference.end());
  EXPECT_NEAR(dark_pixel, dark_counts, 0.1 * dark_counts) << "a dark baseline under the lines";
  EXPECT_GT(peak(reference), 4 * dark_pixel) << "lines stand out";

  Exposure longer = base;
  longer.integration_s = 0.010;
  // The dark level does not grow with time, so it is taken off both peaks before they are
  // compared.
  EXPECT_GT(peak(render(longer)) - dark_counts, 1.8 * (peak(reference) - dark_counts));

  Exposure gained = base;
  gained.gain = 2.0;
  EXPECT_NEAR(mean(render(gained)), 2 * mean(reference), 0.02 * mean(reference));

  Exposure offset = base;
  offset.offset_volts = -0.1;
  // -0.1 V on a 4 V range lowers the mean by about 1638 counts.
  EXPECT_NEAR(mean(render(offset)), mean(reference) - 0.1 / 4.0 * 65535, 0.01 * mean(reference));

  Exposure two_volts = base;
  two_volts.full_scale_volts = 2.0;
  EXPECT_NEAR(mean(render(two_volts)), 2 * mean(reference), 0.02 * mean(reference));
}

TEST(Pixels, ClipAtFullScaleAndAtZero) {
  const auto saturated = render({10.0, 6.0, 0.3, 2.0});
  EXPECT_EQ(peak(saturated), 65535);
  EXPECT_GT(std::count(saturated.begin(), saturated.end(), 65535), 100) << "clipped, never wrapped";
  const auto below_zero = render({0.001, 1.0, -0.3, 4.0});
  EXPECT_EQ(*std::min_element(below_zero.begin(), below_zero.end()), 0);
}

TEST(Pixels, NoiseVariesFromFrameToFrame) {
  PixelSource source(7);
  std::vector<uint8_t> a(4096), b(4096);
  source.render(a, {});
  source.render(b, {});
  EXPECT_NE(a, b);
}

TEST(Pixels, AdcRegistersGiveGainOffsetAndRange) {
  Adc adc;
  adc.write_word(0x2000 | 63);
  // Bit 8 is the sign and the low bits the size: 100 steps of 1.2 mV, negative, give -0.120 V.
  adc.write_word(0x5000 | 0x100 | 100);
  adc.write_word(0x0000 | 0x58);
  EXPECT_DOUBLE_EQ(adc.gain(), 6.0);
  EXPECT_NEAR(adc.offset_volts(), -0.120, 1e-12);
  EXPECT_EQ(adc.full_scale_volts(), 2.0);
  adc.write_word(0x0000 | 0xD8);
  EXPECT_EQ(adc.full_scale_volts(), 4.0);
  adc.write_word(0x2000);
  EXPECT_DOUBLE_EQ(adc.gain(), 1.0);
  adc.write_word(0x7FFF);
  EXPECT_EQ(adc.read(7), 0x1FF) << "9-bit registers";
}

}  // namespace
