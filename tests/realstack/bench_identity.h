// The identity of the camera on the guest's bus. The guest's libusb sees a
// device only if it was there when the library created its libusb context, so
// /init plugs the camera (vcamctl identity) before each test program starts,
// and the tests plug the same identity again in their fixtures (which swaps
// the model without the device leaving the bus).
//
// Environment: REALSTACK_MANUFACTURER, REALSTACK_PRODUCT, REALSTACK_SERIAL
// (set but empty: the device has no such string; REALSTACK_MANUFACTURER and
// REALSTACK_PRODUCT set to "default": the model's own text), REALSTACK_BCD
// (hex; 0: the model's own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace realstack {

struct BenchIdentity {
  std::optional<std::string> manufacturer;  // nullopt: the model's default
  std::optional<std::string> product;
  std::string serial;
  uint16_t bcd_device;
};

BenchIdentity bench_identity();
// Resets the model and plugs the bench camera with `sensor_type` (0: the
// default sensor). Returns true when the device left the bus and comes back
// (its identity changed), false when the model was swapped in place.
bool plug_bench_camera(uint16_t sensor_type = 0);

// The second camera, which only the camera API suite puts on the bus: its own
// usbredir connection and side channel, the bench camera's texts and release,
// serial number RS0002.
inline constexpr const char *kSecondSideChannel = "/dev/ttyS2";
BenchIdentity second_identity();
// Plugs a fresh model of the second camera; returns as plug_bench_camera.
bool plug_second_camera();

}  // namespace realstack
