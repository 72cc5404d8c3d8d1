/*
 * Turns a lamp's profile into noisy 16-bit pixels. render() has prepare() cache each pixel's mean
 * voltage and noise width, then adds one random table sample per pixel before scaling to counts. A
 * new lamp or dispersion empties the profile, so the next prepare() rebuilds it and both caches.
 */
#include "pixel_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vcam {
void PixelSource::set_lamp(Lamp lamp) {
  lamp_ = lamp;
  profile_.clear();
}

void PixelSource::set_dispersion(const Dispersion &dispersion) {
  dispersion_ = dispersion;
  profile_.clear();
}

uint64_t PixelSource::next_random() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  return rng_;
}

// A zero state would stay zero in next_random(), so the low bit is forced on; seeds 2 and 3
// therefore give the same noise.
PixelSource::PixelSource(uint64_t seed) : rng_(seed | 1) {
  // A table of normal samples (Box-Muller) keeps the per-pixel cost to one
  // random draw: the stream has to keep up with the bus.
  normal_table_.resize(kNormalTableSize);
  for (size_t i = 0; i < normal_table_.size(); i += 2) {
    // Adding 1 keeps u1 above zero, where the logarithm would be infinite.
    double u1 = (static_cast<double>(next_random() >> 11) + 1.0) * (1.0 / 9007199254740992.0);
    double u2 = static_cast<double>(next_random() >> 11) * (1.0 / 9007199254740992.0);
    double r = std::sqrt(-2.0 * std::log(u1));
    normal_table_[i] = static_cast<float>(r * std::cos(2 * std::numbers::pi * u2));
    normal_table_[i + 1] = static_cast<float>(r * std::sin(2 * std::numbers::pi * u2));
  }
}

void PixelSource::prepare(size_t pixels, const Exposure &e) {
  if (profile_.size() != pixels) {
    profile_ = lamp_profile(lamp_, dispersion_, pixels);
    // The negative time makes the comparison below fail, so the voltages follow the new profile
    // even when the exposure is unchanged.
    prepared_.integration_s = -1.0;
  }
  if (prepared_ == e) return;
  mean_volts_.resize(pixels);
  sigma_volts_.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    double signal = profile_[i] * kPeakVoltsPerSecond * e.integration_s;
    mean_volts_[i] = static_cast<float>(kDarkVolts + signal);
    // Shot noise grows with the square root of the collected charge; 0.8 mV read noise.
    sigma_volts_[i] = static_cast<float>(std::sqrt(signal * 2e-4 + 0.0008 * 0.0008));
  }
  prepared_ = e;
}

void PixelSource::render(std::span<uint8_t> frame, const Exposure &e) {
  const size_t pixels = frame.size() / 2;
  prepare(pixels, e);
  const float scale = static_cast<float>(65535.0 / e.full_scale_volts);
  const float gain = static_cast<float>(e.gain) * scale;
  // The added half makes the truncating cast round to nearest.
  const float offset = static_cast<float>(e.offset_volts) * scale + 0.5f;
  const float saturation = static_cast<float>(kSaturationVolts);
  for (size_t i = 0; i < pixels; ++i) {
    // The top 16 bits index exactly the table's 65536 entries.
    float noise = normal_table_[next_random() >> (64 - kNormalTableBits)];
    float volts = std::min(mean_volts_[i] + sigma_volts_[i] * noise, saturation);
    float counts = std::clamp(volts * gain + offset, 0.0f, 65535.0f);
    auto value = static_cast<uint16_t>(counts);
    frame[2 * i] = value & 0xFF;
    frame[2 * i + 1] = value >> 8;
  }
  if (frame.size() % 2) frame.back() = 0;
}

void PixelSource::render_test_pattern(std::span<uint8_t> frame, uint64_t seq) {
  // With seq 258 the frame starts 2, 1, 0, 0, and byte 4 is 262 & 0xFF = 6.
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = i < 4 ? static_cast<uint8_t>(seq >> (8 * i)) : static_cast<uint8_t>(seq + i);
}

}  // namespace vcam
