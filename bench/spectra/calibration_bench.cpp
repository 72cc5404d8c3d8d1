// How long a calibration from the lamp takes: peaks found and matched and
// the polynomial fitted from a 20-frame average, on a 2048- and a 3648-pixel
// sensor of the virtual camera at its fastest exposure, against the time the
// camera took to give the 20 frames (the part of a calibration a user waits
// for anyway).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "lamp_lines.h"
#include "ornis64.h"
#include "vcam.h"
#include "wavelength_fit.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool Run(uint16_t sensor, const char *name, int rounds) {
  vcam_reset();
  vcam_camera_config config{};
  config.serial = "BENCH-1";
  config.sensor_type = sensor;
  vcam_add_camera(&config);
  ornis64_camera *camera = nullptr;
  ornis64_info info{};
  if (ornis64_open("BENCH-1", &camera) != 0 || ornis64_get_info(camera, &info) != 0) return false;
  const auto pixels = static_cast<size_t>(info.pixel_count);
  ornis64_set_exposure(camera, std::max<uint32_t>(info.exposure_min_us, 2000));
  ornis64_set_mode(camera, ORNIS64_MODE_FREE);
  const auto lines = spectra::KnownLampLines("fluorescent");
  std::vector<double> fit_s, take_s;
  size_t matched = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> mean(pixels, 0.0);
    std::vector<uint16_t> frame(pixels);
    const auto start = Clock::now();
    ornis64_start(camera);
    for (int i = 0; i < 20; ++i) {
      if (ornis64_read_frame(camera, frame.data(), pixels, nullptr, 5000) != 0) return false;
      for (size_t p = 0; p < pixels; ++p) mean[p] += frame[p] / 20.0;
    }
    ornis64_stop(camera);
    const auto taken = Clock::now();
    const spectra::WavelengthFit fit = spectra::FitLampSpectrum(mean, lines);
    const auto fitted = Clock::now();
    if (!fit.ok()) {
      std::fprintf(stderr, "%s: %s\n", name, fit.error.c_str());
      return false;
    }
    matched = fit.lines.size();
    take_s.push_back(Seconds(taken - start));
    fit_s.push_back(Seconds(fitted - taken));
  }
  ornis64_close(camera);
  std::sort(fit_s.begin(), fit_s.end());
  std::sort(take_s.begin(), take_s.end());
  const double fit = fit_s[fit_s.size() / 2], take = take_s[take_s.size() / 2];
  std::printf(
      "%-8s %5zu pixels: fit %7.1f ms (worst %7.1f ms), %zu lines; taking the 20 frames %7.1f ms; ratio "
      "%.2f\n",
      name, pixels, fit * 1e3, fit_s.back() * 1e3, matched, take * 1e3, fit / take);
  return true;
}

}  // namespace

int main() {
  std::printf("calibration from a 20-frame average of the fluorescent lamp (median of 5 rounds)\n");
  const bool ok = Run(0x1000, "ILX554B", 5) && Run(0x1004, "TCD1304", 5);
  return ok ? 0 : 1;
}
