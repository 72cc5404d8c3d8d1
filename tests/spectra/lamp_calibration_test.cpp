// Calibrating from the virtual camera's lamp: the fitted wavelengths agree
// with the dispersion the camera was given over the whole sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "lamp_lines.h"
#include "ornis64.h"
#include "vcam.h"
#include "wavelength_fit.h"

namespace {

using spectra::FitLampSpectrum;
using spectra::KnownLampLines;

// Drives the virtual camera through the public camera calls, averages its frames and fits the
// lamp's lines found in them, then compares the fit with the wavelengths the camera itself
// reports. Each test adds and sets up a virtual camera, opens it by serial number into camera_,
// and lets AverageSpectrum configure, start and read it. The fixture resets the virtual cameras
// before and after each test, so none sees another's.
constexpr int kFrames = 20;
constexpr int32_t kWait = 5000;

// One sensor and lamp to calibrate. The constant in lamp sets what the camera shows and lamp_name
// picks the table to match against, so the two must mean the same lamp.
struct Case {
  const char *name;
  uint16_t sensor;  // 0x1000 ILX554B (2048 pixels), 0x1004 TCD1304 (3648)
  int lamp;
  const char *lamp_name;
  // True when the test sets a bent dispersion of its own; otherwise the camera keeps the one it
  // starts with.
  bool curved;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// The matched lines and their residuals, for a failure's message.
std::string Residuals(const spectra::WavelengthFit &fit) {
  std::ostringstream text;
  for (const auto &line : fit.lines)
    text << "\n  pixel " << line.pixel << " line " << line.nm << " nm residual " << line.residual_nm()
         << " nm";
  return text.str();
}

// Becomes part of the test's name, so the names must be unique and made of letters and digits.
std::string CaseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

class LampCalibration : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { vcam_reset(); }
  void TearDown() override {
    // The handle is closed before the reset takes away the camera behind it.
    ornis64_close(camera_);
    vcam_reset();
  }

  // The mean of kFrames frames of the lamp at a 10 ms exposure.
  std::vector<double> AverageSpectrum() {
    // EXPECT and not ASSERT in this helper, because a fatal assertion returns without a value and
    // so needs a void function.
    ornis64_info info{};
    EXPECT_EQ(ornis64_get_info(camera_, &info), 0);
    const auto pixels = static_cast<size_t>(info.pixel_count);
    EXPECT_EQ(ornis64_set_exposure(camera_, 10000), 0);
    EXPECT_EQ(ornis64_set_mode(camera_, ORNIS64_MODE_FREE), 0);
    EXPECT_EQ(ornis64_start(camera_), 0);
    // Summed as doubles: twenty frames of 16-bit counts would overflow the type of a single pixel.
    std::vector<double> sum(pixels, 0.0);
    std::vector<uint16_t> frame(pixels);
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_EQ(ornis64_read_frame(camera_, frame.data(), pixels, nullptr, kWait), 0);
      for (size_t p = 0; p < pixels; ++p) sum[p] += frame[p];
    }
    for (double &v : sum) v /= kFrames;
    return sum;
  }

  ornis64_camera *camera_ = nullptr;
};

TEST_P(LampCalibration, FitAgreesWithTheCamerasDispersionWithinATenthOfANanometre) {
  const Case &c = GetParam();
  vcam_camera_config config{};
  config.serial = "LAMP-1";
  config.sensor_type = c.sensor;
  const int id = vcam_add_camera(&config);
  vcam_set_lamp(id, c.lamp);
  if (c.curved) {
    // 345-830 nm, bent as a real grating's dispersion is, scaled to the
    // sensor's length.
    const double n = c.sensor == 0x1004 ? 3648.0 : 2048.0;
    // Each power is divided by the same power of n, so either sensor covers the same span: at
    // pixel n the terms give 345 + 540 - 80 + 25 = 830 nm.
    const double coefficients[4] = {345.0, 540.0 / n, -80.0 / (n * n), 25.0 / (n * n * n)};
    vcam_set_dispersion(id, coefficients);
  }
  ASSERT_EQ(ornis64_open("LAMP-1", &camera_), 0);
  const std::vector<double> spectrum = AverageSpectrum();
  const auto lines = KnownLampLines(c.lamp_name);

  const spectra::WavelengthFit fit = FitLampSpectrum(spectrum, lines);
  ASSERT_TRUE(fit.ok()) << fit.error << Residuals(fit);
  EXPECT_GE(fit.lines.size(), 5u);
  // The largest error over every pixel, so the ends beyond the outermost matched lines count too,
  // where a fit of too high an order would stray first.
  double worst = 0.0;
  for (size_t p = 0; p < spectrum.size(); ++p)
    worst = std::max(worst, std::abs(fit.polynomial(static_cast<double>(p)) -
                                     vcam_wavelength_nm(id, static_cast<double>(p))));
  EXPECT_LT(worst, 0.1) << "RMS " << fit.rms_nm << " nm over " << fit.lines.size() << " lines, order "
                        << fit.polynomial.order() << Residuals(fit);
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, LampCalibration,
    ::testing::Values(Case{"Ilx554bFluorescent", 0x1000, VCAM_LAMP_FLUORESCENT, "fluorescent", false},
                      Case{"Ilx554bHgArCurved", 0x1000, VCAM_LAMP_HG_AR, "hg-ar", true},
                      Case{"Ilx554bFluorescentCurved", 0x1000, VCAM_LAMP_FLUORESCENT, "fluorescent", true},
                      Case{"Tcd1304Fluorescent", 0x1004, VCAM_LAMP_FLUORESCENT, "fluorescent", false},
                      Case{"Tcd1304HgArCurved", 0x1004, VCAM_LAMP_HG_AR, "hg-ar", true}),
    CaseName);

TEST_F(LampCalibration, NoLinesInADarkOrFlatSpectrum) {
  vcam_camera_config config{};
  config.serial = "LAMP-1";
  const int id = vcam_add_camera(&config);
  ASSERT_EQ(ornis64_open("LAMP-1", &camera_), 0);
  // Both lamps are shown to the same open camera, and the average is taken anew after each change.
  for (int lamp : {VCAM_LAMP_DARK, VCAM_LAMP_FLAT}) {
    vcam_set_lamp(id, lamp);
    const std::vector<double> spectrum = AverageSpectrum();
    const auto [low, high] = std::minmax_element(spectrum.begin(), spectrum.end());
    // Checks the input before the fit: a spread under 5 % of the highest value shows that the
    // refusal below is for want of lines.
    EXPECT_LT(*high - *low, 0.05 * *high) << lamp;  // level: no lines, no continuum
    const spectra::WavelengthFit fit = FitLampSpectrum(spectrum, KnownLampLines("fluorescent"));
    EXPECT_FALSE(fit.ok());
    EXPECT_NE(fit.error.find("lines could be matched"), std::string::npos) << fit.error;
  }
}

}  // namespace
