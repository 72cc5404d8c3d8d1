#include "bench_identity.h"

#include <cstdlib>

namespace realstack {
namespace {

std::string env_or(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v ? v : fallback;
}

}  // namespace

BenchIdentity bench_identity() {
  return {env_or("REALSTACK_MANUFACTURER", "ornis64 test bench"),
          env_or("REALSTACK_PRODUCT", "line camera on a real bus"), env_or("REALSTACK_SERIAL", "RS0001"),
          static_cast<uint16_t>(std::strtoul(env_or("REALSTACK_BCD", "0x0103").c_str(), nullptr, 16))};
}

int plug_bench_camera(uint16_t sensor_type) {
  const BenchIdentity id = bench_identity();
  vcam_camera_config cfg{};
  cfg.manufacturer = id.manufacturer.c_str();
  cfg.product = id.product.c_str();
  cfg.serial = id.serial.c_str();
  cfg.bcd_device = id.bcd_device;
  cfg.sensor_type = sensor_type;
  vcam_reset();
  return vcam_add_camera(&cfg);
}

}  // namespace realstack
