// Pixel content of a frame: a lamp's spectrum (by default a fluorescent lamp
// over 350-850 nm, see lamp.h), seen by the sensor for the integration time
// and digitised by ADC channel 1.
//
// volts  = min(dark + spectrum * integration time + shot noise, saturation)
// counts = clamp((volts * gain + offset) / full scale * 65535, 0, 65535)
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lamp.h"

namespace vcam {

struct Exposure {
  double integration_s = 0.01;
  double gain = 1.0;  // V/V
  double offset_volts = 0.0;
  double full_scale_volts = 4.0;
  bool operator==(const Exposure &) const = default;
};

class PixelSource {
 public:
  static constexpr double kDarkVolts = 0.15;
  static constexpr double kSaturationVolts = 2.0;
  // Brightest line, volts per second of integration (1.2 V after 10 ms).
  static constexpr double kPeakVoltsPerSecond = 120.0;
  static constexpr int kNormalTableBits = 16;
  static constexpr size_t kNormalTableSize = size_t{1} << kNormalTableBits;

  explicit PixelSource(uint64_t seed);

  // Fills `frame` with 16-bit little-endian pixels (a trailing odd byte is 0).
  void render(std::span<uint8_t> frame, const Exposure &exposure);
  // The light from the next frame on.
  void set_lamp(Lamp lamp);
  void set_dispersion(const Dispersion &dispersion);
  const Dispersion &dispersion() const { return dispersion_; }
  // The stream test pattern: little-endian uint32 `seq`, then byte i holds
  // (seq + i) & 0xFF.
  static void render_test_pattern(std::span<uint8_t> frame, uint64_t seq);

 private:
  void prepare(size_t pixels, const Exposure &exposure);
  uint64_t next_random();

  Lamp lamp_ = Lamp::kFluorescent;
  Dispersion dispersion_;
  std::vector<double> profile_;  // relative spectrum, peak 1; empty: to be built
  // Per pixel for the prepared exposure: noiseless sensor volts and the
  // standard deviation of their noise.
  std::vector<float> mean_volts_;
  std::vector<float> sigma_volts_;
  Exposure prepared_{-1.0, 0, 0, 0};
  std::vector<float> normal_table_;  // standard normal samples, drawn per pixel at random
  uint64_t rng_;
};

}  // namespace vcam
