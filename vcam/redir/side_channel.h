// The guest tests' line to the camera model: one command per line, one reply
// line each ("ok" with values, or "err" with a reason). It offers what the
// in-process test API offers: plug and unplug, model state, injected faults
// and the wire log. Texts and byte strings travel as hex ("-" for none).
// A command is one row of the table in side_channel.cpp.
#pragma once

#include <string>
#include <vector>

#include "camera_slot.h"
#include "redir_device.h"
#include "wire_log.h"

namespace vcam::redir {

class SideChannel {
 public:
  SideChannel(CameraSlot &slot, WireLog &log) : slot_(slot), log_(log) {}
  // The usbredir connection, once qemu has made it (may be null).
  void attach(RedirDevice *device) { device_ = device; }
  std::string execute(const std::string &line);

 private:
  // One row per command: its name, the arguments its usage shows, and its
  // handler (side_channel.cpp).
  struct Command;
  static const std::vector<Command> &commands();
  // After the model was replaced: it takes the bus rate set here; a changed
  // identity reconnects the device, and a device off the bus comes back.
  void take_new_model(bool identity_changed);
  CameraSlot &slot_;
  WireLog &log_;
  RedirDevice *device_ = nullptr;
  double bus_rate_ = Camera::kDefaultBusRate;
};

std::string to_hex(const uint8_t *data, size_t n);
bool from_hex(const std::string &hex, std::string &out);

}  // namespace vcam::redir
