#include "lamp.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace vcam {
namespace {

struct Line {
  double nm;
  double height;
  double width_nm;  // standard deviation of the line's profile on the sensor
};

// Mercury lines and the phosphors' strongest lines of a fluorescent lamp.
constexpr Line kFluorescentLines[] = {
    {404.656, 0.35, 1.2}, {435.833, 0.70, 1.2}, {487.70, 0.20, 2.0},
    {546.074, 1.00, 1.2}, {576.960, 0.25, 1.0}, {579.066, 0.25, 1.0},
    {611.60, 0.85, 1.8},  {631.10, 0.15, 2.5},  {707.00, 0.08, 3.0},
};

// A mercury-argon lamp: mercury in the blue and green, argon in the red and
// near infrared.
constexpr Line kHgArLines[] = {
    {365.015, 0.30, 0.8}, {404.656, 0.45, 0.8}, {435.833, 0.80, 0.8}, {546.074, 1.00, 0.8},
    {576.960, 0.20, 0.8}, {579.066, 0.20, 0.8}, {696.543, 0.25, 0.8}, {706.722, 0.20, 0.8},
    {738.398, 0.22, 0.8}, {750.387, 0.45, 0.8}, {763.511, 0.60, 0.8}, {772.376, 0.25, 0.8},
    {794.818, 0.30, 0.8}, {800.616, 0.25, 0.8}, {811.531, 0.55, 0.8}, {826.452, 0.30, 0.8},
    {842.465, 0.35, 0.8}, {852.144, 0.20, 0.8}, {912.297, 0.40, 0.8},
};

double lines_at(std::span<const Line> lines, double nm, double min_width) {
  double value = 0.0;
  for (const Line &l : lines) {
    const double w = std::max(l.width_nm, min_width);
    value += l.height * std::exp(-0.5 * std::pow((nm - l.nm) / w, 2));
  }
  return value;
}

}  // namespace

std::optional<Lamp> parse_lamp(std::string_view name) {
  if (name == "fluorescent") return Lamp::kFluorescent;
  if (name == "hg-ar") return Lamp::kHgAr;
  if (name == "flat") return Lamp::kFlat;
  if (name == "dark") return Lamp::kDark;
  return std::nullopt;
}

double Dispersion::wavelength_nm(double pixel, size_t pixels) const {
  if (!coefficients) return 350.0 + 500.0 * (pixel + 0.5) / static_cast<double>(pixels);
  const auto &c = *coefficients;
  return c[0] + pixel * (c[1] + pixel * (c[2] + pixel * c[3]));
}

std::vector<double> lamp_profile(Lamp lamp, const Dispersion &dispersion, size_t pixels) {
  std::vector<double> profile(pixels, 0.0);
  if (lamp == Lamp::kDark) return profile;
  if (lamp == Lamp::kFlat) {
    std::fill(profile.begin(), profile.end(), 0.5);
    return profile;
  }
  // Lines are at least about two pixels wide, so that short sensors still
  // show each one.
  const double span_nm = std::abs(dispersion.wavelength_nm(static_cast<double>(pixels) - 1, pixels) -
                                  dispersion.wavelength_nm(0, pixels));
  const double min_width = pixels > 1 ? span_nm / static_cast<double>(pixels - 1) : 1.0;
  for (size_t i = 0; i < pixels; ++i) {
    const double nm = dispersion.wavelength_nm(static_cast<double>(i), pixels);
    if (lamp == Lamp::kFluorescent)
      profile[i] = 0.12 * std::exp(-0.5 * std::pow((nm - 560.0) / 70.0, 2)) +
                   lines_at(kFluorescentLines, nm, min_width);
    else
      profile[i] = lines_at(kHgArLines, nm, min_width);
  }
  const double peak = *std::max_element(profile.begin(), profile.end());
  if (peak > 0)
    for (double &v : profile) v /= peak;
  return profile;
}

}  // namespace vcam
