// The light the virtual camera sees: a lamp's spectrum laid over the sensor
// by a dispersion (pixel index -> wavelength), as a spectrometer's grating
// would. Tests calibrate against this known truth.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vcam {

enum class Lamp {
  kFluorescent = 0,  // mercury lines and the europium and terbium phosphors on a continuum
  kHgAr = 1,         // a mercury-argon calibration lamp: lines only
  kFlat = 2,         // the same level at every wavelength (a reference)
  kDark = 3,         // no light
};

std::optional<Lamp> parse_lamp(std::string_view name);

// wavelength(p) = c[0] + c[1] p + c[2] p^2 + c[3] p^3 in nm, p the pixel
// index from 0 at the pixel's centre. Without coefficients the sensor spans
// 350-850 nm evenly, whatever its pixel count.
struct Dispersion {
  std::optional<std::array<double, 4>> coefficients;
  bool operator==(const Dispersion &) const = default;

  double wavelength_nm(double pixel, size_t pixels) const;
};

// The lamp's spectrum at each pixel, relative to its brightest line (1).
std::vector<double> lamp_profile(Lamp lamp, const Dispersion &dispersion, size_t pixels);

}  // namespace vcam
