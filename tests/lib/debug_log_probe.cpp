// Runs the library through one of each thing its debug log tells, on the
// virtual camera: a hot-plug arrival, an open, a failed command, a short
// transfer, a stall that ends the stream, and a close. lib.DebugLog runs it
// with ORNIS64_DEBUG set and reads its standard error. Exit status 0 when
// every step went as planned.
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ornis64.h"
#include "vcam.h"

namespace {

constexpr int32_t kWait = 5000;  // ms

std::atomic<int> g_arrivals{0};

void on_hotplug(int32_t event, const ornis64_device *, void *) {
  if (event == ORNIS64_HOTPLUG_ARRIVED) g_arrivals.fetch_add(1);
}

bool fail(const char *step) {
  std::fprintf(stdout, "probe: %s\n", step);
  return false;
}

bool run() {
  int32_t hotplug = 0;
  if (ornis64_hotplug_register(on_hotplug, nullptr, &hotplug) != 0) return fail("hotplug register");
  vcam_camera_config config{};
  config.serial = "LOG1";
  const int id = vcam_add_camera(&config);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
  while (g_arrivals.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ornis64_hotplug_deregister(hotplug);
  if (g_arrivals.load() == 0) return fail("no arrival");

  ornis64_camera *camera = nullptr;
  if (ornis64_open("LOG1", &camera) != 0) return fail("open");
  // A command that times out.
  vcam_force_reply(id, 0xC0, 0x40, nullptr, LIBUSB_ERROR_TIMEOUT);
  uint16_t config_word = 0;
  const bool command_failed = ornis64_get_adc_config(camera, &config_word) == LIBUSB_ERROR_TIMEOUT;

  // One short transfer, then a stall that ends the stream.
  vcam_bulk_fault(id, VCAM_BULK_SHORT, 1, 1);
  std::vector<uint16_t> pixels(2048);
  bool streamed = ornis64_start(camera) == 0;
  for (int frame = 0; streamed && frame < 3; ++frame)
    streamed = ornis64_read_frame(camera, pixels.data(), pixels.size(), nullptr, kWait) == 0;
  vcam_bulk_fault(id, VCAM_BULK_STALL, 0, -1);
  int32_t read = 0;
  for (int frame = 0; read == 0 && frame < 1000; ++frame)
    read = ornis64_read_frame(camera, pixels.data(), pixels.size(), nullptr, kWait);
  ornis64_close(camera);
  if (!command_failed) return fail("the command did not fail");
  if (!streamed) return fail("no stream");
  if (read != LIBUSB_ERROR_PIPE) return fail("the stall did not end the stream");
  return true;
}

}  // namespace

int main() { return run() ? 0 : 1; }
