#include "bench_identity.h"

#include <cstdlib>

#include "side_channel_client.h"
#include "vcam.h"

namespace realstack {
namespace {

std::string env_or(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v ? v : fallback;
}

std::optional<std::string> text_or_default(const char *name, const char *fallback) {
  std::string v = env_or(name, fallback);
  if (v == "default") return std::nullopt;
  return v;
}

// A text on the side channel: "-" for the model's default, else "x" and hex.
std::string text_arg(const std::optional<std::string> &text) {
  if (!text) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";
  for (unsigned char c : *text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

// The side channel's command that plugs a camera of identity `id`.
std::string add_command(const BenchIdentity &id, uint16_t sensor_type) {
  return "add " + text_arg(id.manufacturer) + " " + text_arg(id.product) + " " + text_arg(id.serial) + " " +
         std::to_string(sensor_type) + " 0 " + std::to_string(id.bcd_device);
}

}  // namespace

BenchIdentity bench_identity() {
  return {text_or_default("REALSTACK_MANUFACTURER", "ornis64 test bench"),
          text_or_default("REALSTACK_PRODUCT", "line camera on a real bus"),
          env_or("REALSTACK_SERIAL", "RS0001"),
          static_cast<uint16_t>(std::strtoul(env_or("REALSTACK_BCD", "0x0103").c_str(), nullptr, 16))};
}

bool plug_bench_camera(uint16_t sensor_type) {
  vcam_reset();  // also forgets the guest's record of control timeouts
  return command(add_command(bench_identity(), sensor_type)) == "0 1";
}

BenchIdentity second_identity() {
  BenchIdentity id = bench_identity();
  id.serial = "RS0002";
  return id;
}

bool plug_second_camera() {
  // No reset first: on a camera off the bus it would plug the model's
  // default identity for a moment.
  return command_at(kSecondSideChannel, add_command(second_identity(), 0)) == "0 1";
}

}  // namespace realstack
