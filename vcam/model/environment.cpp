/*
 * Fills a simulated bus from VCAM_ environment variables: an optional foreign device, the cameras,
 * then a second foreign device. Small parsers turn each text into a value or a fallback, some
 * reporting bad input on stderr. Most lists are matched to cameras by position, while the open and
 * claim failure lists hold camera indices counted from 0.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "bus.h"
#include "lamp.h"
#include "ornis64.h"
#include "sensor_catalogue.h"

namespace vcam {
namespace {

// An unset variable and an empty one look the same to the callers; the null from getenv must not
// reach std::string.
std::string env(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// Empty items are kept so that later ones stay at their camera's position: "A,,C" gives three
// items and "A," gives two, but an empty text gives none.
std::vector<std::string> split(const std::string &text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

long number(const std::string &text, long fallback, const char *what = nullptr) {
  if (text.empty()) return fallback;
  char *end = nullptr;
  // Base 0 also accepts hexadecimal and octal, so "0x10" is 16 and "010" is 8. Trailing characters
  // reject the whole text: "12x" gives the fallback.
  long value = std::strtol(text.c_str(), &end, 0);
  if (end && *end == '\0') return value;
  if (what) std::fprintf(stderr, "vcam: %s: '%s' is not a number, ignored\n", what, text.c_str());
  return fallback;
}

uint16_t sensor(const std::string &text) {
  if (text.empty()) return 0;
  auto type = parse_sensor_type(text);
  if (!type)
    std::fprintf(stderr, "vcam: VCAM_SENSORS: unknown sensor '%s', using the default\n", text.c_str());
  return type.value_or(0);
}

std::optional<Lamp> lamp(const std::string &text) {
  if (text.empty()) return std::nullopt;
  auto value = parse_lamp(text);
  if (!value)
    std::fprintf(stderr,
                 "vcam: VCAM_LAMP: unknown lamp '%s' (fluorescent, hg-ar, flat or dark), using the default\n",
                 text.c_str());
  return value;
}

// Four numbers c0,c1,c2,c3 (fewer: the rest are 0); anything else is
// reported and the default kept.
Dispersion dispersion(const std::string &text) {
  Dispersion result;
  if (text.empty()) return result;
  const auto items = split(text);
  std::array<double, 4> c{};
  // The size is checked before the loop because c has room for four values only.
  bool ok = !items.empty() && items.size() <= c.size();
  for (size_t i = 0; ok && i < items.size(); ++i) {
    char *end = nullptr;
    c[i] = std::strtod(items[i].c_str(), &end);
    // An empty item needs its own test: strtod stops at its end at once, which would otherwise
    // pass as 0. The last test refuses "inf", "nan" and values too large for a double.
    ok = !items[i].empty() && end && *end == '\0' && std::isfinite(c[i]);
  }
  if (ok)
    result.coefficients = c;
  else
    std::fprintf(stderr, "vcam: VCAM_DISPERSION: '%s' is not c0,c1,c2,c3 in nm, using the default\n",
                 text.c_str());
  return result;
}

// Items that are not numbers become -1, which matches no camera, and are skipped silently. "0,2"
// selects the first and third cameras.
bool listed(const std::vector<std::string> &items, int index) {
  for (const auto &item : items)
    if (number(item, -1) == index) return true;
  return false;
}

}  // namespace

void configure_from_environment(Bus &bus) {
  const long cameras = number(env("VCAM_CAMERAS"), 1, "VCAM_CAMERAS");
  const bool foreign = number(env("VCAM_FOREIGN"), 1) != 0;
  const auto serials = split(env("VCAM_SERIALS"));
  const auto sensors = split(env("VCAM_SENSORS"));
  const auto pixels = split(env("VCAM_PIXELS"));
  const auto fail_open = split(env("VCAM_FAIL_OPEN"));
  const auto fail_claim = split(env("VCAM_FAIL_CLAIM"));
  // One number for every camera, or a list with one per camera (an empty
  // item: that camera stays).
  const auto unplug_after = split(env("VCAM_UNPLUG_AFTER"));
  const bool stream_test = number(env("VCAM_STREAM_TEST"), 0) != 0;
  const long device_buffer = number(env("VCAM_DEVICE_BUFFER"), 0, "VCAM_DEVICE_BUFFER");
  const auto light = lamp(env("VCAM_LAMP"));
  const Dispersion grating = dispersion(env("VCAM_DISPERSION"));
  const std::string rate = env("VCAM_BUS_RATE");
  if (!rate.empty()) bus.set_bus_rate(std::strtod(rate.c_str(), nullptr));

  // A foreign vendor's device ahead of the cameras and one of our vendor
  // with another product behind them, so that a host has to filter.
  if (foreign) bus.add_foreign(0x1234, 0x5678);
  for (int k = 0; k < cameras; ++k) {
    const auto i = static_cast<size_t>(k);
    CameraConfig config;
    // Cameras beyond the end of a list keep the defaults of CameraConfig, whereas an empty item
    // within the serial list sets an empty serial.
    if (i < serials.size()) config.serial = serials[i];
    if (i < sensors.size()) config.sensor_type = sensor(sensors[i]);
    if (i < pixels.size()) config.pixel_count = static_cast<uint16_t>(number(pixels[i], 0, "VCAM_PIXELS"));
    auto camera = bus.camera(bus.add_camera(config));
    if (listed(fail_open, k)) camera->fail_open(usb_error::kAccess);
    if (listed(fail_claim, k)) camera->fail_claim(usb_error::kBusy);
    // "5" applies to every camera, while "5,,9" sets only cameras 0 and 2. To set camera 0 alone,
    // write "5,", which splits into two items.
    const std::string unplug = unplug_after.size() == 1  ? unplug_after[0]
                               : i < unplug_after.size() ? unplug_after[i]
                                                         : "";
    const long after = number(unplug, -1, "VCAM_UNPLUG_AFTER");
    // The fault waits for that many completed bulk transfers: with 3, the fourth finds the device
    // gone, and with 0 the very first does. Hence -1, not 0, stands for no setting.
    if (after >= 0) camera->set_bulk_fault(BulkFault::kNoDevice, static_cast<int>(after), 1);
    if (stream_test) camera->set_stream_test(true);
    if (light) camera->set_lamp(*light);
    if (grating.coefficients) camera->set_dispersion(grating);
    if (device_buffer > 0) camera->set_device_buffer(static_cast<size_t>(device_buffer));
  }
  if (foreign) bus.add_foreign(LS_USB_VENDOR_ID, LS_USB_PRODUCT_ID + 1);
}

}  // namespace vcam
