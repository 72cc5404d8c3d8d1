// The simulated USB bus: the devices by id (in the order they were added),
// plugging and unplugging, and the bus rate that paces every camera's stream.
// Thread-safe. Devices are shared: a host that holds a removed device keeps
// a valid object that answers kNoDevice.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "camera.h"

namespace vcam {

class Bus {
 public:
  // A camera without a serial in `config` gets a distinct one: VC000001, ...
  int add_camera(CameraConfig config);
  int add_foreign(uint16_t vendor_id, uint16_t product_id);
  // Unplugs and forgets every device; ids start at 0 again.
  void reset();
  void unplug(int id);
  void plug(int id);

  // nullptr for an unknown id (or a device that is not a camera).
  std::shared_ptr<Device> device(int id) const;
  std::shared_ptr<Camera> camera(int id) const;
  // The devices that are plugged in, in the order they were added.
  std::vector<std::shared_ptr<Device>> plugged() const;

  void set_bus_rate(double bytes_per_second);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Device>> devices_;  // index = id
  int cameras_ = 0;                               // for the generated serials
  double bus_rate_ = Camera::kDefaultBusRate;
};

// Fills an empty bus as the VCAM_* environment variables ask (one camera and
// two foreign devices when none is set); see vcam/README.md.
void configure_from_environment(Bus &bus);

}  // namespace vcam
