/*
 * Creates devices, finds them by id and passes plugging and rate changes on to them. An id is an
 * index into the device list, so entries are never removed singly; unplugged devices stay until
 * reset() empties the list. Some calls enter a camera's own lock while the bus lock is held, so
 * code that holds a camera's lock must not call back into the bus.
 */
#include "bus.h"

#include <cstdio>

namespace vcam {

int Bus::add_camera(CameraConfig config) {
  std::lock_guard lock(mutex_);
  int id = static_cast<int>(devices_.size());
  char serial[16];
  // The counter also advances for a camera that brings its own serial, so a second camera without
  // one gets VC000002.
  std::snprintf(serial, sizeof serial, "VC%06d", ++cameras_);
  if (!config.serial) config.serial = serial;
  auto camera = std::make_shared<Camera>(id, config);
  camera->set_bus_rate(bus_rate_);
  devices_.push_back(camera);
  camera->announce_arrival();
  return id;
}

int Bus::add_foreign(uint16_t vendor_id, uint16_t product_id) {
  std::lock_guard lock(mutex_);
  int id = static_cast<int>(devices_.size());
  DeviceDescriptor d;
  d.vendor_id = vendor_id;
  d.product_id = product_id;
  d.bcd_device = 0x0100;
  DeviceStrings strings{"Other Devices Ltd.", "USB Device " + std::to_string(id),
                        "OD" + std::to_string(1000 + id)};
  auto device = std::make_shared<Device>(id, d, std::move(strings));
  devices_.push_back(device);
  device->announce_arrival();
  return id;
}

void Bus::reset() {
  std::vector<std::shared_ptr<Device>> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(devices_);
    cameras_ = 0;
    bus_rate_ = Camera::kDefaultBusRate;
  }
  // The list is detached under the lock but the devices are unplugged outside it, so their unplug
  // handling does not run with the bus locked.
  for (auto &d : removed) d->unplug();
}

void Bus::unplug(int id) {
  if (auto d = device(id)) d->unplug();
}

void Bus::plug(int id) {
  if (auto d = device(id)) d->plug();
}

std::shared_ptr<Device> Bus::device(int id) const {
  std::lock_guard lock(mutex_);
  if (id < 0 || id >= static_cast<int>(devices_.size())) return nullptr;
  return devices_[static_cast<size_t>(id)];
}

std::shared_ptr<Camera> Bus::camera(int id) const { return std::dynamic_pointer_cast<Camera>(device(id)); }

std::vector<std::shared_ptr<Device>> Bus::plugged() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Device>> list;
  for (const auto &d : devices_)
    if (d->plugged()) list.push_back(d);
  return list;
}

void Bus::set_bus_rate(double bytes_per_second) {
  std::lock_guard lock(mutex_);
  // Remembered for cameras added later; the loop updates the present ones, plugged in or not.
  bus_rate_ = bytes_per_second;
  for (auto &d : devices_)
    if (auto c = std::dynamic_pointer_cast<Camera>(d)) c->set_bus_rate(bytes_per_second);
}

}  // namespace vcam
