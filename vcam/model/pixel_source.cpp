#include "pixel_source.h"

#include <algorithm>
#include <cmath>

namespace vcam {
namespace {

struct Line {
  double nm;
  double height;
  double width_nm;
};

// Mercury lines and the europium red phosphor of a fluorescent lamp.
constexpr Line kLines[] = {
    {404.7, 0.35, 1.2}, {435.8, 0.70, 1.2}, {487.7, 0.20, 2.0}, {546.1, 1.00, 1.2},
    {577.0, 0.25, 1.0}, {579.1, 0.25, 1.0}, {611.6, 0.85, 1.8}, {631.0, 0.15, 2.5},
    {707.0, 0.08, 3.0},
};

}  // namespace

void PixelSource::build_profile(size_t pixels) {
  profile_.assign(pixels, 0.0);
  for (size_t i = 0; i < pixels; ++i) {
    double nm = 350.0 + 500.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(pixels);
    // Broad phosphor continuum plus the lines; widths grow a little with
    // fewer pixels so that short sensors still show each line.
    double value = 0.12 * std::exp(-0.5 * std::pow((nm - 560.0) / 70.0, 2));
    double min_width = 500.0 / static_cast<double>(pixels);
    for (const Line &l : kLines) {
      double w = std::max(l.width_nm, min_width);
      value += l.height * std::exp(-0.5 * std::pow((nm - l.nm) / w, 2));
    }
    profile_[i] = value;
  }
  double peak = *std::max_element(profile_.begin(), profile_.end());
  for (double &v : profile_) v /= peak;
}

double PixelSource::gaussian() {
  // Sum of four uniforms, scaled to unit variance: cheap and smooth enough.
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    sum += static_cast<double>(rng_ >> 11) * (1.0 / 9007199254740992.0);
  }
  return (sum - 2.0) * 1.7320508075688772;
}

void PixelSource::render(std::span<uint8_t> frame, const Exposure &e) {
  size_t pixels = frame.size() / 2;
  if (profile_.size() != pixels) build_profile(pixels);
  const double scale = 65535.0 / e.full_scale_volts;
  for (size_t i = 0; i < pixels; ++i) {
    double signal = profile_[i] * kPeakVoltsPerSecond * e.integration_s;
    // Shot noise grows with the square root of the collected charge; 0.8 mV read noise.
    double sigma = std::sqrt(signal * 2e-4 + 0.0008 * 0.0008);
    double volts = std::min(kDarkVolts + signal + sigma * gaussian(), kSaturationVolts);
    double counts = (volts * e.gain + e.offset_volts) * scale;
    auto value = static_cast<uint16_t>(std::clamp(std::lround(counts), 0L, 65535L));
    frame[2 * i] = value & 0xFF;
    frame[2 * i + 1] = value >> 8;
  }
  if (frame.size() % 2) frame.back() = 0;
}

void PixelSource::render_test_pattern(std::span<uint8_t> frame, uint64_t seq) {
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = i < 4 ? static_cast<uint8_t>(seq >> (8 * i)) : static_cast<uint8_t>(seq + i);
}

}  // namespace vcam
